// The board's PCH devices booted with both drivers: every path of the LAN PHY query on the
// Ethernet model, the LAN presence test through the PMC and flash, and the PMC data block read
// through the mailbox into the platform NVS area.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "platform/boot/board_devices.h"
#include "platform/boot/boot_runner.h"
#include "platform/machine/pm_timer.h"
#include "tests/scenario/smbios_records.h"
#include "tests/support/devices_guids.h"

namespace {

using emu::PhyMode;
using emu::board::BoardDeviceObservations;
using emu::board::BoardDeviceSet;
using emu::board::BootResult;
using emu::board::Scenario;

// A board with the LAN present: the Ethernet controller, a flash with a LAN region and the PMC
// with the LAN function enabled.
BoardDeviceSet LanBoard(PhyMode Mode, uint16_t PhyId = 0x0141) {
  BoardDeviceSet Set;
  Set.Ethernet.emplace();
  Set.Ethernet->Mode = Mode;
  Set.Ethernet->PhyId = PhyId;
  Set.Flash.emplace();
  Set.Pmc.emplace();
  return Set;
}

BootResult BootWith(const BoardDeviceSet& Set, const std::function<void(Scenario&)>& Change = {}) {
  Scenario Board = emu::board::ReferenceBoard();
  Board.Boots[0].Parts.Get<BoardDeviceSet>() = Set;
  if (Change) {
    Change(Board);
  }
  emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  return Runner.Boot();
}

// The build number of the "Lan Phy Version" entry of the platform FVI record.
std::optional<uint16_t> LanPhyBuild(const BootResult& Boot) {
  auto Entry = scenario_test::FviEntry(Boot, "Lan Phy Version");
  return Entry ? std::optional<uint16_t>(Entry->Build) : std::nullopt;
}

std::optional<std::vector<uint8_t>> SetupDataVariable(const BootResult& Boot) {
  for (const auto& V : Boot.Variables) {
    if (V.Name == u"PlatformFviSetupDataVar") {
      return V.Data;
    }
  }
  return std::nullopt;
}

TEST(BoardDevicesBoot, LanPhyQueryOnEveryPhyBehaviour) {
  const struct {
    const char* Name;
    PhyMode Mode;
    uint16_t Build;   // what the record shows on the boot that reads the PHY
    bool PowerCycled; // a power cycle was requested
    bool Fallback;    // the MDI fallback bit was set
  } Cases[] = {
      {"answers at once", PhyMode::Immediate, 0x0141, false, false},
      {"answers after the fallback", PhyMode::AfterFallback, 0x0141, false, true},
      {"answers 0 until power-cycled", PhyMode::ZeroUntilPowerCycle, 0x0141, true, false},
      {"always answers 0", PhyMode::AlwaysZero, 0, true, false},
      {"never answers", PhyMode::NeverAnswers, 0, false, true},
      {"semaphore never granted", PhyMode::SemaphoreNeverGranted, 0, false, false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    BootResult Boot = BootWith(LanBoard(Case.Mode));
    EXPECT_EQ(LanPhyBuild(Boot), Case.Build);
    const auto& Seen = Boot.Parts.Get<BoardDeviceObservations>().Ethernet;
    ASSERT_TRUE(Seen.has_value());
    EXPECT_EQ(Seen->PowerCycles > 0, Case.PowerCycled);
    EXPECT_EQ(Seen->FallbackSet, Case.Fallback);
    // Every path releases the semaphore, clears the power-cycle requests and restores the
    // function's power state (D3hot) and command byte.
    EXPECT_FALSE(Seen->SemaphoreHeld);
    EXPECT_FALSE(Seen->PowerCycleBitsSet);
    EXPECT_EQ(Seen->PowerControl & 3, 3);
    EXPECT_EQ(Seen->Command, 0x06);
    // The variable is created with the low byte of what was read, the rest zero.
    std::vector<uint8_t> Expected(9, 0);
    Expected[0] = static_cast<uint8_t>(Case.Build);
    EXPECT_EQ(SetupDataVariable(Boot), Expected);
  }
}

TEST(BoardDevicesBoot, WholeIdentifierOnFirstBootThenStoredLowByte) {
  Scenario Board = emu::board::ReferenceBoard();
  Board.Boots[0].Parts.Get<BoardDeviceSet>() = LanBoard(PhyMode::Immediate, 0x1234);
  emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  BootResult First = Runner.Boot();
  BootResult Second = Runner.Boot();
  EXPECT_EQ(LanPhyBuild(First), 0x1234);
  EXPECT_EQ(LanPhyBuild(Second), 0x34);
  EXPECT_EQ(Second.Parts.Get<BoardDeviceObservations>().Ethernet->IdentifierReads, 0u);
}

// A variable left by an earlier boot (or the ICC component): the PHY is not touched, its stored
// low byte is the build, and the ICC overclocking fields become their entry.
TEST(BoardDevicesBoot, StoredSetupDataIsUsedWithoutThePhy) {
  const struct {
    const char* Name;
    std::vector<uint8_t> Stored;
    uint16_t LanBuild;
    scenario_test::FviVersion Icc;
  } Cases[] = {
      {"stored 0: no PHY version", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {0, 0, 0, 0}},
      {"stored 0x41 with ICC 2, 1, 0x0105, 0x1234",
       {0x41, 0x02, 0x00, 0x01, 0x00, 0x05, 0x01, 0x34, 0x12},
       0x41,
       {2, 1, 5, 0x1234}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Scenario Board = emu::board::ReferenceBoard();
    Board.Variables.push_back({u"PlatformFviSetupDataVar", documented::PlatformFviSetupData,
                               EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS,
                               Case.Stored});
    emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
    BootResult Boot = Runner.Boot();
    EXPECT_EQ(LanPhyBuild(Boot), Case.LanBuild);
    EXPECT_EQ(scenario_test::FviEntry(Boot, "ICC Overclocking Version"), Case.Icc);
    EXPECT_EQ(Boot.Parts.Get<BoardDeviceObservations>().Ethernet->IdentifierReads, 0u);
    EXPECT_EQ(SetupDataVariable(Boot), Case.Stored); // not written again
  }
}

TEST(BoardDevicesBoot, LanPresenceAndAbsentController) {
  const struct {
    const char* Name;
    std::function<void(BoardDeviceSet&)> Change;
    bool ZeroWindow;
    std::optional<uint16_t> Build;
    bool VariableCreated;
  } Cases[] = {
      {"LAN function disabled in the PMC", [](BoardDeviceSet& S) { S.Pmc->LanDisabled = true; },
       false, 0xFFFF, false},
      {"flash without a LAN region", [](BoardDeviceSet& S) { S.Flash->LanRegion = 0x7FFF; }, false,
       0xFFFF, false},
      {"no flash controller", [](BoardDeviceSet& S) { S.Flash.reset(); }, false, 0xFFFF, false},
      {"no Ethernet controller, window reads ones", [](BoardDeviceSet& S) { S.Ethernet.reset(); },
       false, 0, true},
      {"no Ethernet controller, window reads zeros", [](BoardDeviceSet& S) { S.Ethernet.reset(); },
       true, 0, true},
      {"no memory base", [](BoardDeviceSet& S) { S.Ethernet->MemoryBase = 0; }, false, 0, true},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    BoardDeviceSet Set = LanBoard(PhyMode::Immediate);
    Case.Change(Set);
    BootResult Boot =
        BootWith(Set, [&](Scenario& S) { S.Boots[0].PciUnclaimedReadsZero = Case.ZeroWindow; });
    EXPECT_EQ(LanPhyBuild(Boot), Case.Build);
    EXPECT_EQ(SetupDataVariable(Boot).has_value(), Case.VariableCreated);
  }
}

TEST(BoardDevicesBoot, PmcDataBlockThroughTheMailbox) {
  // Registers 0x1000 + 48 * group + 4 * index, six to a group, eight groups.
  BoardDeviceSet Set;
  Set.PlatformNvsArea = true;
  Set.Pmc.emplace();
  for (uint32_t Group = 0; Group < 8; Group++) {
    for (uint32_t Index = 0; Index < 6; Index++) {
      Set.Pmc->Registers[0x1000 + 48 * Group + 4 * Index] = 0xA0000000 | (Group << 8) | Index;
    }
  }
  BootResult Boot = BootWith(Set);
  const auto& Seen = Boot.Parts.Get<BoardDeviceObservations>();
  ASSERT_EQ(Seen.PmcCommands.size(), 48u);
  EXPECT_EQ(Seen.PmcCommands[0].Request[0], 0x1000u);
  EXPECT_EQ(Seen.PmcCommands[5].Request[0], 0x1014u);
  EXPECT_EQ(Seen.PmcCommands[6].Request[0], 0x1030u);
  EXPECT_EQ(Seen.PmcCommands[47].Request[0], 0x1164u);
  for (const auto& Command : Seen.PmcCommands) {
    EXPECT_EQ(Command.Command, 0x000020A0u);
  }
  ASSERT_TRUE(Seen.PmcDataBlockAddress.has_value());
  EXPECT_NE(*Seen.PmcDataBlockAddress, 0u);
  EXPECT_EQ(*Seen.PmcDataBlockAddress % 4096, 0u);
}

TEST(BoardDevicesBoot, PmcErrorOrBusyMailboxLeavesTheAreaUnpointed) {
  const struct {
    const char* Name;
    uint32_t ErrorOnRead;
    bool Busy;
    size_t Commands;
  } Cases[] = {{"error on the fifth read", 5, false, 5}, {"mailbox stays busy", 0, true, 1}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    BoardDeviceSet Set;
    Set.PlatformNvsArea = true;
    Set.Pmc.emplace();
    Set.Pmc->ErrorOnRead = Case.ErrorOnRead;
    Set.Pmc->StaysBusy = Case.Busy;
    BootResult Boot = BootWith(Set);
    const auto& Seen = Boot.Parts.Get<BoardDeviceObservations>();
    EXPECT_EQ(Seen.PmcCommands.size(), Case.Commands);
    EXPECT_EQ(Seen.PmcDataBlockAddress, 0u);
    EXPECT_FALSE(Boot.Reset.has_value());
  }
}

// A busy mailbox on a PM timer that does not count must still give up in about the second its
// poll lasts on a running timer, in virtual time and in port reads, and leave the area unpointed.
TEST(BoardDevicesBoot, BusyMailboxOnATimerThatDoesNotCountGivesUpInAboutASecond) {
  for (bool Stuck : {true, false}) {
    SCOPED_TRACE(Stuck ? "stuck at its count" : "stopped, reading all ones");
    BoardDeviceSet Set;
    Set.PlatformNvsArea = true;
    Set.Pmc.emplace();
    Set.Pmc->StaysBusy = true;
    BootResult Boot = BootWith(Set, [&](Scenario& S) {
      S.Boots[0].PmTimerRunning = false;
      S.Boots[0].PmTimerStuck = Stuck;
    });
    const auto& Seen = Boot.Parts.Get<BoardDeviceObservations>();
    EXPECT_EQ(Seen.PmcCommands.size(), 1u);
    EXPECT_EQ(Seen.PmcDataBlockAddress, 0u);
    const auto* Timer = Boot.Parts.Find<emu::PmTimerObservations>();
    ASSERT_NE(Timer, nullptr);
    EXPECT_EQ(Timer->Mode, Stuck ? "stuck" : "stopped");
    // 100001 stalls of a few reads each, and the few waits of the rest of the boot.
    EXPECT_LT(Timer->Reads, 2'000'000u);
    const auto* Load = Boot.Step("load BoardInitDxe");
    ASSERT_NE(Load, nullptr);
    EXPECT_LT(Load->EndNs - Load->StartNs, 3'000'000'000u) << "virtual nanoseconds";
  }
}

TEST(BoardDevicesBoot, DimmPromptReadsKeysUntilYesOrNo) {
  const struct {
    const char* Name;
    std::vector<emu::board::ConsoleKey> Keys;
    bool Shutdown;
  } Cases[] = {
      {"'x' is ignored, then 'y' goes on", {{0, u'x', 0}, {0x17, 0, 0}, {0, u'y', 0}}, false},
      {"Enter and an arrow key are ignored, then 'Y' goes on",
       {{0, u'\r', 0}, {0x01, 0, 0}, {0, u'Y', 0}},
       false},
      {"'n' shuts down", {{0, u'n', 0}}, true},
      {"'N' shuts down", {{0, u'N', 0}}, true},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    BoardDeviceSet Set;
    Set.ConsoleKeys = Case.Keys;
    BootResult Boot = BootWith(Set, [](Scenario& S) { S.Boots[0].Pcds[449] = 1; });
    EXPECT_EQ(Boot.Parts.Get<BoardDeviceObservations>().ConsoleText,
              "Error...! Invalid DIMM Population."
              "Slot 0 can't be populated when Slot 1 is not populated on the same channel"
              "Press <Y> to Continue. <N> to Shutdown");
    ASSERT_EQ(Boot.Reset.has_value(), Case.Shutdown);
    EXPECT_EQ(Boot.Step("ready to boot") != nullptr, !Case.Shutdown);
  }
}

} // namespace
