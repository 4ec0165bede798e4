// Fault sweeps: a busy board is booted once cleanly to learn every firmware call the drivers make,
// then again with each of those calls failed in turn, and with power lost at each in turn. Whatever
// fails, the drivers must break no firmware rule, leak nothing, leave no pool behind a callback
// and never hang; after a power loss the next boot must run clean.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/firmware_services/efi_runtime_services.h"
#include "platform/boot/board_devices.h"
#include "platform/boot/boot_runner.h"
#include "platform/components/hob_records.h"
#include "tests/support/documented_guids.h"
#include "tests/support/hw_err_reservation.h"

namespace {

using emu::FaultRule;
using emu::TraceKind;
using emu::board::BootResult;
using emu::board::BootRunner;
using emu::board::Scenario;

constexpr uint32_t kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// The reference board with every start-up path switched on: the "Setup" write-back, the DIMM
// prompt armed and answered, the DMA measurement armed, and DriversConnectedProtocol installed
// twice.
Scenario BusyBoard() {
  Scenario Board = emu::board::ReferenceBoard();
  Board.Boots.resize(1); // its ordinary first boot: the OS leaves no capsule
  Board.Variables.push_back(
      {u"SaSetup", documented::SaSetupVariable, kNvBsRt, std::vector<uint8_t>(1061, 0)});
  for (auto& Boot : Board.Boots) {
    Boot.Hobs.push_back({emu::board::HobSpec::Guid, documented::SetupRewriteHob, {0}});
    Boot.Pcds[449] = 1;
    Boot.Connected = emu::board::DriversConnected::Twice;
    // The prompt goes on; a second 'y' answers it should a failed CloseEvent show it again.
    Boot.Parts.Get<emu::board::BoardDeviceSet>().ConsoleKeys = {{0, u'y', 0}, {0, u'y', 0}};
  }
  return Board;
}

// The DIMM prompt waits for a key: 'y', typed once end of DXE is done, lets the boot go on. A
// second 'y' serves the prompt again when a failed CloseEvent left it armed for the second
// installation of DriversConnectedProtocol.
void TypeYesAfterEndOfDxe(emu::Firmware& Core, const emu::board::TimelineStep& Step) {
  if (Step.Name == "end of DXE") {
    Core.QueueKey({0, u'y'});
    Core.QueueKey({0, u'y'});
  }
}

// The calls of one clean boot, by service, with how often each was made.
std::map<std::string, uint64_t> CallsOfACleanBoot() {
  std::map<std::string, uint64_t> Calls;
  BootRunner Runner(BusyBoard(), {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  Runner.OnStep([&](emu::Firmware& Core, const emu::board::TimelineStep& Step) {
    TypeYesAfterEndOfDxe(Core, Step);
    for (const auto& [Service, Count] : Core.Faults().CallCounts()) {
      Calls[Service] = Count;
    }
  });
  BootResult Clean = Runner.Boot();
  // A failure here would only skip the sweeps (a suite set-up failure reads as skipped), so the
  // tests check it: an empty map says the clean boot did not run to its end.
  if (Clean.Reset.has_value()) {
    Calls.clear();
  }
  return Calls;
}

// Everything a boot's trace says went wrong, one line each.
std::vector<std::string> Problems(const BootResult& Boot) {
  std::vector<std::string> Found;
  for (const auto& Record : Boot.Records) {
    switch (Record.Kind) {
    case TraceKind::Breach:
    case TraceKind::Hang:
    case TraceKind::PoolLeak:
    case TraceKind::PoolLeftOver:
      if (documented::IsHwErrReservation(Record)) {
        break;
      }
      Found.push_back(Record.Service + ": " + Record.Detail + " (" + Record.Origin.Image + " " +
                      Record.Origin.Callback + ")");
      break;
    default:
      break;
    }
  }
  return Found;
}

class FaultSweep : public ::testing::Test {
protected:
  static void SetUpTestSuite() { Calls = new std::map<std::string, uint64_t>(CallsOfACleanBoot()); }
  static void TearDownTestSuite() {
    delete Calls;
    Calls = nullptr;
  }

  // Boots the busy board Boots times with the rule in the first boot only.
  static std::vector<BootResult> BootWith(const FaultRule& Rule, unsigned Boots) {
    Scenario Board = BusyBoard();
    Board.Boots.resize(Boots, Board.Boots.front());
    Board.Boots.front().Faults.push_back(Rule);
    BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
    Runner.OnStep(TypeYesAfterEndOfDxe);
    return Runner.BootAll();
  }

  static std::map<std::string, uint64_t>* Calls;
};
std::map<std::string, uint64_t>* FaultSweep::Calls = nullptr;

TEST_F(FaultSweep, TheCleanBootMakesCallsToSweep) {
  ASSERT_FALSE(Calls->empty()) << "the clean boot must run to its end";
  EXPECT_GT(Calls->count("AllocatePool"), 0u);
  EXPECT_GT(Calls->count("SMBIOS.Add"), 0u);
}

TEST_F(FaultSweep, EveryFailedCallIsSurvivedCleanly) {
  size_t Boots = 0;
  for (const auto& [Service, Count] : *Calls) {
    // A free the firmware refuses keeps its block; no caller can do anything about that.
    if (Service == "FreePool" || Service == "FreePages") {
      continue;
    }
    for (uint64_t Ordinal = 1; Ordinal <= Count; Ordinal++) {
      for (EFI_STATUS Status : {EFI_DEVICE_ERROR, EFI_OUT_OF_RESOURCES}) {
        std::vector<BootResult> Result = BootWith({Service, Ordinal, Status, false}, 1);
        Boots++;
        EXPECT_EQ(Problems(Result.front()), std::vector<std::string>{})
            << Service << " call " << Ordinal << " failing with status " << std::hex << Status;
      }
    }
  }
  EXPECT_GT(Boots, 50u);
}

TEST_F(FaultSweep, AfterAPowerLossAtAnyCallTheNextBootRunsClean) {
  for (const auto& [Service, Count] : *Calls) {
    for (uint64_t Ordinal = 1; Ordinal <= Count; Ordinal++) {
      std::vector<BootResult> Result = BootWith({Service, Ordinal, EFI_SUCCESS, true}, 2);
      ASSERT_EQ(Result.size(), 2u);
      EXPECT_TRUE(Result[0].Reset.has_value() && Result[0].Reset->PowerLoss)
          << Service << " call " << Ordinal;
      EXPECT_FALSE(Result[1].Reset.has_value()) << Service << " call " << Ordinal;
      EXPECT_EQ(Problems(Result[1]), std::vector<std::string>{})
          << "the boot after a power loss at " << Service << " call " << Ordinal;
    }
  }
}

} // namespace
