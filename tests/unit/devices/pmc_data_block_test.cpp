// The PMC data block on a fake PMC mailbox: the 48 registers in their page, the error on the
// fifth read, a mailbox that stays busy, and no NVS area.
#include <gtest/gtest.h>

#include <cstring>

#include "board/policies/pmc_data_block.h"
#include "common/firmware_services/protocols/platform_nvs_area.h"
#include "common/helpers/pm_timer.h"
#include "tests/support/devices_guids.h"
#include "tests/unit/devices/fake_devices.h"

namespace {

// The NVS area is filled with 0xEE so that a test can tell bytes that were written from bytes left
// alone. Passing false leaves the protocol out.
struct Board : devices::Board {
  std::vector<uint8_t> Area = std::vector<uint8_t>(0x1000, 0xEE);
  PLATFORM_NVS_AREA_PROTOCOL Nvs{};
  explicit Board(bool WithNvs = true) {
    Nvs.Area = Area.data();
    if (WithNvs) {
      InstallProtocol(documented::PlatformNvsArea, &Nvs);
    }
  }
  uint32_t StoredAddress() const {
    uint32_t Address;
    // Offset 2587 is odd, so the address is copied out bytewise instead of being read through a
    // uint32_t pointer.
    std::memcpy(&Address, &Area[2587], 4);
    return Address;
  }
  // at() throws when no page was allocated, so a failed publish cannot lead to a read through a
  // bad pointer.
  const uint32_t* Page() const { return reinterpret_cast<const uint32_t*>(Pages.at(0).first); }
};

// The register offsets in read order: eight groups of six, 48 bytes apart, from 0x1000.
std::vector<uint32_t> Offsets() {
  std::vector<uint32_t> All;
  // The last group starts at 0x1150, and its sixth register is 0x1150 + 4 * 5 = 0x1164. Each group
  // covers 24 of its 48 bytes.
  for (uint32_t Group = 0x1000; Group <= 0x1150; Group += 0x30) {
    for (uint32_t I = 0; I < 6; ++I) {
      All.push_back(Group + 4 * I);
    }
  }
  return All;
}

TEST(PublishPmcDataBlock, CopiesAll48RegistersAndPointsTheNvsAreaAtThePage) {
  Board B;
  PublishPmcDataBlock();
  const std::vector<uint32_t> Expected = Offsets();
  ASSERT_EQ(Expected.size(), 48u);
  EXPECT_EQ(Expected.back(), 0x1164u);
  EXPECT_EQ(B.Devices.Mailbox.Commands, Expected);
  ASSERT_EQ(B.Pages.size(), 1u);
  EXPECT_EQ(B.Pages[0].second, EfiACPIMemoryNVS);
  // The NVS field holds 32 bits, so a page above 4 GB could not be stored in it.
  EXPECT_LT(B.Pages[0].first, 0x100000000u);
  for (size_t I = 0; I < 48; ++I) {
    // The fake mailbox answers with 0xC0DE0000 combined with the command. Index 6, for example,
    // holds register 0x1030 and so 0xC0DE1030.
    EXPECT_EQ(B.Page()[I], 0xC0DE0000u | Expected[I]) << I;
  }
  EXPECT_EQ(B.StoredAddress(), static_cast<uint32_t>(B.Pages[0].first));
  // Bytes 2586 and 2591 border the four-byte field and must keep their fill.
  EXPECT_EQ(B.Area[2586], 0xEE);
  EXPECT_EQ(B.Area[2591], 0xEE);
}

TEST(PublishPmcDataBlock, AnErrorOnTheFifthReadKeepsFourValuesAndPublishesNothing) {
  Board B;
  B.Devices.Mailbox.ErrorOnCommand = 5;
  PublishPmcDataBlock();
  EXPECT_EQ(B.Devices.Mailbox.Commands.size(), 5u);
  for (size_t I = 0; I < 48; ++I) {
    // The zeros after the fourth value show that the page is cleared before the reads begin.
    EXPECT_EQ(B.Page()[I], I < 4 ? 0xC0DE0000u | Offsets()[I] : 0u) << I;
  }
  EXPECT_EQ(B.StoredAddress(), 0xEEEEEEEEu);
}

TEST(PublishPmcDataBlock, ABusyMailboxTimesOutAfterAboutOneSecond) {
  Board B;
  B.Devices.Mailbox.StaysBusy = true;
  const uint64_t Start = B.Hardware.Ticks;
  PublishPmcDataBlock();
  // The first timeout ends the whole run. Going on would cost about a second for each of the 48
  // registers.
  EXPECT_EQ(B.Devices.Mailbox.Commands.size(), 1u);
  EXPECT_EQ(B.StoredAddress(), 0xEEEEEEEEu);
  // 100001 stalls of 10 us (35 ticks each).
  EXPECT_GE(B.Hardware.Ticks - Start, 100001u * 35);
}

// With a timer that does not count, a busy mailbox must still give up after about as much work
// as one second of polling takes: one stopped-timer bound, then a short look per stall.
TEST(PublishPmcDataBlock, ABusyMailboxOnAStoppedTimerGivesUpInBoundedWork) {
  for (bool AllOnes : {true, false}) {
    Board B;
    B.Devices.Mailbox.StaysBusy = true;
    B.Hardware.Stopped = AllOnes;
    B.Hardware.TicksPerRead = 0; // stuck at its count when not all ones
    PublishPmcDataBlock();
    EXPECT_EQ(B.Devices.Mailbox.Commands.size(), 1u);
    EXPECT_EQ(B.StoredAddress(), 0xEEEEEEEEu);
    EXPECT_LE(B.Hardware.TimerReads, 100001u * PM_TIMER_PROBE_READS + PM_TIMER_STOPPED_READS)
        << (AllOnes ? "all ones" : "stuck");
  }
}

TEST(PublishPmcDataBlock, WithoutTheNvsAreaNothingIsAllocated) {
  Board B(false);
  PublishPmcDataBlock();
  // The NVS area is looked up first, so its absence costs neither a page nor a mailbox command.
  EXPECT_TRUE(B.Pages.empty());
  EXPECT_TRUE(B.Devices.Mailbox.Commands.empty());
}

TEST(PmcIpcCommand, ResultOfTheLastStatusRead) {
  const struct {
    const char* Name;
    bool Busy;
    int Error;
    EFI_STATUS Status;
  } Cases[] = {
      {"Done", false, 0, EFI_SUCCESS},
      {"Error", false, 1, EFI_DEVICE_ERROR},
      {"ErrorBeatsTimeout", true, 1, EFI_DEVICE_ERROR},
      {"Timeout", true, 0, EFI_TIMEOUT},
  };
  for (const auto& C : Cases) {
    Board B;
    B.Devices.Mailbox.StaysBusy = C.Busy;
    B.Devices.Mailbox.ErrorOnCommand = C.Error;
    const UINT32 Request[4] = {0x1234, 0, 0, 0};
    // The reply is prefilled with ones to show that a failed command leaves its first word alone.
    UINT32 Reply[4] = {1, 1, 1, 1};
    EXPECT_EQ(PmcIpcCommand(Request, Reply), C.Status) << C.Name;
    EXPECT_EQ(Reply[0], C.Status == EFI_SUCCESS ? 0xC0DE1234u : 1u) << C.Name;
  }
}

} // namespace
