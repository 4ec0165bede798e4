// The board driver's component versions, processor and cache records and boot-event policies
// booted on the emulated platform: the GOP and UNDI versions in the platform FVI record, the cache
// record's form by SMBIOS version, the processor records' string orders, the "PchSetup" request
// byte with the firmware mailbox and its suppressions, and the DIMM prompt without a console.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/boot/board_devices.h"
#include "platform/boot/boot_runner.h"
#include "platform/components/processor_hobs.h"
#include "platform/protocols/s3_save_state.h"
#include "platform/protocols/sensor_hub_settings.h"
#include "tests/scenario/smbios_records.h"
#include "tests/support/devices_guids.h"

namespace {

using emu::board::BootResult;
using emu::board::Scenario;
using scenario_test::FviVersion;
using Bytes = std::vector<uint8_t>;

// Starts from a fresh reference board on each call, so one case's changes never reach the next.
// Change is called without a check, so it must hold a callable: an empty std::function would throw
// here.
BootResult BootBoard(const std::function<void(Scenario&)>& Change) {
  Scenario Board = emu::board::ReferenceBoard();
  Change(Board);
  emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  return Runner.Boot();
}

// Reads a little-endian word: the bytes 0x81, 0x01 give 0x0181. There is no bounds check, so At +
// 1 must lie inside the record.
uint16_t U16(const Bytes& B, size_t At) {
  return static_cast<uint16_t>(B[At] | (B[At + 1] << 8));
}

bool Named(const emu::board::HobSpec& Hob, const EFI_GUID& Name) {
  return std::memcmp(&Hob.Name, &Name, sizeof(EFI_GUID)) == 0;
}

// Each row boots the board once with its own PXE, UNDI and GOP settings and then reads the single
// entry named in Entry. The last two rows therefore share their settings and differ only in the
// entry they look at.
TEST(ComponentVersionsBoot, GopTextsAndUndiVersionsInThePlatformFviRecord) {
  const struct {
    const char* Name;
    bool Pxe;
    std::optional<uint32_t> Undi;
    std::optional<std::u16string> Gop;
    const char* Entry;
    // The text's components fill the second to fourth fields and the first stays 0. Digits are
    // taken as hex nibbles, so "21" becomes 0x21, not 21. In "V10.A.7" the V is dropped and the A
    // leaves an empty component, which counts as 0. The UNDI number is split from its highest byte
    // down: 0x0102030A gives 1, 2, 3, 10. A missing UNDI ends in 0x00FF but a missing GOP in
    // 0xFFFF.
    FviVersion Expected;
  } Cases[] = {
      {"GOP 21.0.1058: each digit one nibble",
       false,
       {},
       u"21.0.1058",
       "GOP Version",
       {0, 0x21, 0x00, 0x1058}},
      {"GOP 1.2.3.4: the fourth component ignored",
       false,
       {},
       u"1.2.3.4",
       "GOP Version",
       {0, 1, 2, 3}},
      {"GOP V10.A.7: letters skipped", false, {}, u"V10.A.7", "GOP Version", {0, 0x10, 0, 7}},
      {"UNDI binding version bytes 1, 2, 3, 10",
       true,
       0x0102030A,
       {},
       "UNDI Version",
       {1, 2, 3, 10}},
      {"PXE without an UNDI image", true, {}, {}, "UNDI Version", {0xFF, 0xFF, 0xFF, 0x00FF}},
      {"no GOP protocol: unavailable", true, {}, {}, "GOP Version", {0xFF, 0xFF, 0xFF, 0xFFFF}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    BootResult Boot = BootBoard([&](Scenario& S) {
      S.Boots[0].Protocols.PxeBaseCode = Case.Pxe;
      S.Boots[0].Protocols.UndiVersion = Case.Undi;
      S.Boots[0].Protocols.GopVersion = Case.Gop;
    });
    // The entry is an optional, so a record without this entry fails the comparison too, instead
    // of being skipped.
    EXPECT_EQ(scenario_test::FviEntry(Boot, Case.Entry), Case.Expected);
  }
}

// The reference board's caches: per package L1 32 KiB, L2 1280 KiB, L3 24576 KiB, in that order,
// package 0 then package 1, then the two processor records.
TEST(ProcessorCacheBoot, CacheRecordFormFollowsTheSmbiosVersion) {
  const struct {
    // The longer form starts at 3.1. The 4.0 row guards the comparison itself: a check of the
    // minor number alone would take 4.0 for an old version and give 19 bytes.
    uint8_t Major, Minor, Length;
  } Cases[] = {{3, 0, 19}, {3, 1, 27}, {3, 2, 27}, {4, 0, 27}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(std::to_string(Case.Major) + "." + std::to_string(Case.Minor));
    BootResult Boot = BootBoard([&](Scenario& S) {
      S.Boots[0].Protocols.SmbiosMajor = Case.Major;
      S.Boots[0].Protocols.SmbiosMinor = Case.Minor;
    });
    auto Caches = scenario_test::StructuresOfType(Boot, 7);
    // Three levels for each of two packages. This has to be an assertion that stops the test,
    // because Caches[1] is indexed below.
    ASSERT_EQ(Caches.size(), 6u);
    for (const Bytes& C : Caches) {
      EXPECT_EQ(C[1], Case.Length);
    }
    const Bytes& L2 = Caches[1];
    // 0x0181 is 0x0001 (level, counted from 0) plus 0x0080 (enabled) plus 0x0100 (write-back).
    EXPECT_EQ(U16(L2, 5), 0x0181); // enabled, write-back, level 2
    EXPECT_EQ(U16(L2, 7), 1280);
    EXPECT_EQ(U16(L2, 9), 1280);
    EXPECT_EQ(L2[18], 0x08); // 16-way
    // A 19-byte record ends before these fields, so only the longer form is checked for them. They
    // repeat the two sizes as 32-bit little-endian values: 1280 is 0x0500, stored as 00 05 00 00.
    if (Case.Length == 27) {
      EXPECT_EQ(Bytes(L2.begin() + 19, L2.begin() + 27),
                (Bytes{0x00, 0x05, 0, 0, 0x00, 0x05, 0, 0}));
    }
    EXPECT_EQ(scenario_test::StringsOf(L2), std::vector<std::string>{"L2 Cache"});
    // Each processor's L1, L2 and L3 fields (offsets 26, 28, 30) name its own package's caches.
    auto Processors = scenario_test::StructuresOfType(Boot, 4);
    ASSERT_EQ(Processors.size(), 2u);
    // Handles are gathered in table order, which the index below depends on: three per package,
    // package 0 first.
    std::vector<uint16_t> CacheHandles;
    for (const auto& S : Boot.Smbios) {
      if (S.Bytes[0] == 7) {
        CacheHandles.push_back(S.Handle);
      }
    }
    for (size_t P = 0; P < 2; P++) {
      for (size_t Level = 0; Level < 3; Level++) {
        // For processor 1 and L3, P is 1 and Level is 2: the word at offset 30 must equal
        // CacheHandles[5]. Swapped packages or levels would show up here.
        EXPECT_EQ(U16(Processors[P], 26 + 2 * Level), CacheHandles[3 * P + Level]);
      }
    }
  }
}

TEST(ProcessorCacheBoot, ProcessorStringOrders) {
  const std::string Fill = "To Be Filled By O.E.M.";
  const struct {
    const char* Name;
    uint16_t Index;
    uint8_t ManufacturerFirst, VersionFirst;
    std::vector<std::string> HobStrings;
    uint8_t Manufacturer, Version; // string-number fields at offsets 7 and 16
    std::vector<std::string> Strings;
  } Cases[] = {
      {"manufacturer first",
       0,
       1,
       0,
       {"Acme", "X7"},
       2,
       3,
       {"U3E1", "Acme", "X7", Fill, Fill, Fill}},
      {"version first", 0, 0, 1, {"X7", "Acme"}, 2, 3, {"U3E1", "Acme", "X7", Fill, Fill, Fill}},
      {"both flags: manufacturer first wins",
       0,
       1,
       1,
       {"Acme", "X7"},
       2,
       3,
       {"U3E1", "Acme", "X7", Fill, Fill, Fill}},
      {"neither flag: no strings taken", 0, 0, 0, {"Acme", "X7"}, 0, 0, {"U3E1", Fill, Fill, Fill}},
      {"empty manufacturer counts as none",
       0,
       1,
       0,
       {"", "X7"},
       0,
       2,
       {"U3E1", "X7", Fill, Fill, Fill}},
      {"processor index 8 is passed over", 8, 1, 0, {"Acme", "X7"}, 0, 0, {}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    BootResult Boot = BootBoard([&](Scenario& S) {
      auto& Hobs = S.Boots[0].Hobs;
      std::erase_if(Hobs, [](const auto& Hob) {
        return Named(Hob, documented::ProcessorInfoHob) || Named(Hob, documented::CacheInfoHob);
      });
      emu::board::ProcessorHobSpec P{.ProcessorIndex = Case.Index,
                                     .ProcessorType = 3,
                                     .ProcessorFamily2 = 0xC6,
                                     .ManufacturerFirst = Case.ManufacturerFirst,
                                     .VersionFirst = Case.VersionFirst,
                                     .CoreCount = 0x0102,
                                     .Strings = Case.HobStrings};
      Hobs.push_back(
          {.Name = documented::ProcessorInfoHob, .Data = emu::board::EncodeProcessorHobData(P)});
    });
    auto Processors = scenario_test::StructuresOfType(Boot, 4);
    if (Case.Strings.empty()) {
      EXPECT_TRUE(Processors.empty());
      continue;
    }
    ASSERT_EQ(Processors.size(), 1u);
    const Bytes& R = Processors[0];
    ASSERT_EQ(R[1], 0x30);
    EXPECT_EQ(R[4], 1); // socket designation
    EXPECT_EQ(R[7], Case.Manufacturer);
    EXPECT_EQ(R[16], Case.Version);
    const uint8_t Fixed = static_cast<uint8_t>(Case.Strings.size() - 2);
    EXPECT_EQ((Bytes{R[32], R[33], R[34]}), (Bytes{Fixed, uint8_t(Fixed + 1), uint8_t(Fixed + 2)}));
    EXPECT_EQ(scenario_test::StringsOf(R), Case.Strings);
    // Core count 258: 0xFF at 35, the whole word at 42; no cache records, so handles 0xFFFF.
    EXPECT_EQ(R[35], 0xFF);
    EXPECT_EQ(U16(R, 42), 0x0102);
    EXPECT_EQ(U16(R, 26), 0xFFFF);
    EXPECT_EQ(U16(R, 30), 0xFFFF);
  }
}

TEST(PchSetupBoot, RequestByteWithTheMailboxAndItsSuppressions) {
  const struct {
    const char* Name;
    // 1734 bytes is the largest size that still fits; the last row is one byte over, and its
    // request is neither acted on nor cleared.
    size_t Size; // of "PchSetup"
    // Only the value 1 is a request; 2 is treated like 0 and stays in the variable.
    uint8_t Request;
    std::function<void(emu::board::SensorHubSettings&)> Hub;
    bool SkipHob;
    size_t Messages;
    // Separate from Messages, because a suppressed request is still used up: the byte is cleared
    // although no message goes out.
    bool Rewritten;
  } Cases[] = {
      {"no request (0)", 1734, 0, {}, false, 0, false},
      {"no request (2)", 1734, 2, {}, false, 0, false},
      {"request with everything present", 1734, 1, {}, false, 1, true},
      {"request without the mailbox", 1734, 1, [](auto& H) { H.Mailbox.reset(); }, false, 0, true},
      {"request with the mailbox in mode 1", 1734, 1, [](auto& H) { H.Mailbox->Mode = 1; }, false,
       0, true},
      {"request with the mode query failing", 1734, 1,
       [](auto& H) { H.Mailbox->QueryStatus = EFI_DEVICE_ERROR; }, false, 0, true},
      {"request suppressed by the skip protocol", 1734, 1, [](auto& H) { H.SkipProtocol = true; },
       false, 0, true},
      {"request suppressed by the skip HOB", 1734, 1, {}, true, 0, true},
      {"a variable too large for the buffer", 1735, 1, {}, false, 0, false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    BootResult Boot = BootBoard([&](Scenario& S) {
      for (auto& V : S.Variables) {
        if (V.Name == u"PchSetup") {
          // The whole content is replaced by zeros of the wanted size, so the request byte at 1561
          // is the only one set.
          V.Data.assign(Case.Size, 0);
          V.Data[1561] = Case.Request;
        }
      }
      auto& Hub = S.Boots[0].Parts.Get<emu::board::SensorHubSettings>();
      // The mailbox must exist before the row's change runs, since several changes reach through
      // H.Mailbox or remove it.
      Hub.Mailbox.emplace();
      // Rows without a change carry an empty function, and calling that would throw.
      if (Case.Hub) {
        Case.Hub(Hub);
      }
      if (Case.SkipHob) {
        S.Boots[0].Hobs.push_back({.Name = documented::SensorHubSkipHob});
      }
    });
    const auto& Hub = Boot.Parts.Get<emu::board::SensorHubObservations>();
    ASSERT_EQ(Hub.Messages.size(), Case.Messages);
    if (Case.Messages == 1) {
      const emu::MailboxMessage& M = Hub.Messages[0];
      EXPECT_EQ(M.Bytes, (Bytes{0x01, 0x00, 0x12, 0x00, 'b', 'i',  'o',  's',  '2',  'i',  's',
                                'h',  0,    0,    0,    0,   0x01, 0x00, 0x01, 0x00, 0x00, 0x00}));
      EXPECT_EQ(M.DeviceIndex, 0u);
      EXPECT_EQ(M.HostAddress, 0);
      EXPECT_EQ(M.ClientAddress, 3);
      EXPECT_EQ(M.ReplyRoom, 8u);
    }
    // Counting writes in the trace catches a second write, which the variable's final content
    // could not show.
    size_t Writes = 0;
    for (const auto& R : Boot.Of(emu::TraceKind::VariableWritten)) {
      if (R.Name == u"PchSetup") {
        Writes++;
        EXPECT_EQ(R.Size, 1734u);
        EXPECT_EQ(R.Attributes, 3u); // as it was read: NV and BS
      }
    }
    EXPECT_EQ(Writes, Case.Rewritten ? 1u : 0u);
    for (const auto& V : Boot.Variables) {
      if (V.Name == u"PchSetup") {
        // Without a rewrite the byte keeps what the row put there, for example 2 in the second row
        // and 1 in the oversized one.
        EXPECT_EQ(V.Data[1561], Case.Rewritten ? 0 : Case.Request);
      }
    }
    // The two boot-script writes are made in every case: port 0x1830 (reading all ones) with
    // bits 3, 6, 14 and 17 cleared, 32 bits wide; 0x0010 to port 0x1800, 16 bits wide.
    const auto& Script = Boot.Parts.Get<emu::S3BootScript>().Entries;
    ASSERT_EQ(Script.size(), 2u);
    EXPECT_EQ(Script[0].OpCode, 0x00);
    // The width is a code, not a number of bytes: 2 stands for 32 bits and 1, below, for 16.
    EXPECT_EQ(Script[0].Width, 2u);
    EXPECT_EQ(Script[0].Address, 0x1830u);
    // Bits 3, 6, 14 and 17 add up to 0x00024048, and 0xFFFFFFFF without them is 0xFFFDBFB7.
    EXPECT_EQ(Script[0].Values, std::vector<UINT64>{0xFFFDBFB7});
    EXPECT_EQ(Script[1].Width, 1u);
    EXPECT_EQ(Script[1].Address, 0x1800u);
    EXPECT_EQ(Script[1].Values, std::vector<UINT64>{0x0010});
  }
}

TEST(DimmPromptBoot, WaitsForAConsoleInputBeforeShowingTheText) {
  const struct {
    const char* Name;
    emu::board::ConsoleInput Input;
    emu::board::DriversConnected Connected;
    // How often the callback runs, not how often the text is shown: in the second row it runs
    // twice, yet the text is expected once.
    size_t Runs;
    bool Shown;
  } Cases[] = {
      {"no console input: silent and still armed", emu::board::ConsoleInput::Absent,
       emu::board::DriversConnected::Once, 1, false},
      {"console input from the second connection", emu::board::ConsoleInput::FromSecondConnection,
       emu::board::DriversConnected::Twice, 2, true},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    BootResult Boot = BootBoard([&](Scenario& S) {
      S.Boots[0].Pcds[449] = 1;
      S.Boots[0].Connected = Case.Connected;
      auto& Devices = S.Boots[0].Parts.Get<emu::board::BoardDeviceSet>();
      Devices.Input = Case.Input;
      // The waiting 'y' answers the prompt, so the row that shows it can go on to the end of the
      // boot.
      Devices.ConsoleKeys = {{0, u'y', 0}};
    });
    EXPECT_EQ(Boot.CallbacksOf("InvalidDimmPopulationPrompt").size(), Case.Runs);
    EXPECT_EQ(Boot.Parts.Get<emu::board::BoardDeviceObservations>().ConsoleText,
              Case.Shown ? "Error...! Invalid DIMM Population."
                           "Slot 0 can't be populated when Slot 1 is not populated on the same "
                           "channel"
                           "Press <Y> to Continue. <N> to Shutdown"
                         : "");
    // Both rows must finish the boot: a missing console may neither shut the board down nor leave
    // it waiting for a key.
    EXPECT_FALSE(Boot.Reset.has_value());
    EXPECT_NE(Boot.Step("ready to boot"), nullptr);
  }
}

} // namespace
