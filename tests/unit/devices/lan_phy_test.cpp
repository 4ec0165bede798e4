// The LAN PHY identifier read on a fake Ethernet controller: the PHY paths, the configuration
// checks, and what is restored and released on every path.
#include <gtest/gtest.h>

#include "board/smbios/lan_phy.h"
#include "tests/unit/devices/fake_devices.h"

namespace {

using Commands = std::vector<uint32_t>;

// MDI control words: page write, entry write, identifier read, restore write.
constexpr uint32_t kPage = 0x043F6020;
// The entry and restore words differ only in bit 10: 0x2580 against 0x2180.
constexpr uint32_t kEnter = 0x04302580;
constexpr uint32_t kReadId = 0x08430000;
constexpr uint32_t kRestore = 0x04302180;

// Change adjusts the fake controller before the call, and Mdi is the exact list of commands
// expected, in order, so a missing or repeated access fails the case.
struct Case {
  const char* Name;
  void (*Change)(devices::Ethernet&);
  EFI_STATUS Status;
  uint16_t PhyId;
  Commands Mdi;
};

// A page write that gets no answer is sent again once the fallback bit is set, which is why kPage
// appears twice in the fallback cases. KeepsAnsweringZero leaves its list empty because the test
// checks that one by count.
const Case kCases[] = {
    {"AnswersAtOnce",
     [](devices::Ethernet&) {},
     EFI_SUCCESS,
     0x0141,
     {kPage, kEnter, kReadId, kRestore}},
    {"AnswersAfterTheFallbackBit",
     [](devices::Ethernet& L) { L.MdiAnswers = false; },
     EFI_SUCCESS,
     0x0141,
     {kPage, kPage, kEnter, kReadId, kRestore}},
    {"AnswersAfterThePowerCycle",
     [](devices::Ethernet& L) {
       // An identifier of 0 is what makes the code power-cycle the PHY. The read before the cycle
       // gives 0 and the one after it 0x5A3C, hence two kReadId commands.
       L.PhyId = 0;
       L.PhyIdAfterCycle = 0x5A3C;
     },
     EFI_SUCCESS,
     0x5A3C,
     {kPage, kEnter, kReadId, kReadId, kRestore}},
    {"KeepsAnsweringZero", [](devices::Ethernet& L) { L.PhyId = 0; }, EFI_SUCCESS, 0, {}},
    {"PowerCycleNeverCompletes",
     [](devices::Ethernet& L) {
       // The cycle is requested but never reported complete, so no second read follows. The result
       // is still success with identifier 0, and the restore write is still made.
       L.PhyId = 0;
       L.PowerCycleCompletes = false;
     },
     EFI_SUCCESS,
     0,
     {kPage, kEnter, kReadId, kRestore}},
    {"NeverAnswers",
     [](devices::Ethernet& L) {
       // Neither page write is answered, so the sequence ends there without an entry write or a
       // restore write.
       L.MdiAnswers = false;
       L.MdiAnswersAfterFallback = false;
     },
     EFI_DEVICE_ERROR,
     0,
     {kPage, kPage}},
    {"SemaphoreNeverGranted",
     [](devices::Ethernet& L) { L.SemaphoreGrants = false; },
     EFI_TIMEOUT,
     0,
     {}},
    {"PowerCycleAlreadyRequested",
     [](devices::Ethernet& L) {
       // Bit 17 is already set when the zero identifier calls for a power cycle. The call then
       // fails after the first read, with no restore write on the MDI side.
       L.PhyId = 0;
       L.DeviceControl = 1u << 17;
     },
     EFI_DEVICE_ERROR,
     0,
     {kPage, kEnter, kReadId}},
};

TEST(ReadLanPhyVersion, PhyPaths) {
  for (const Case& C : kCases) {
    devices::Board B;
    C.Change(B.Devices.Lan);
    // Taken after Change, because one case starts with bit 17 set and must get that same value
    // back.
    const uint32_t DeviceControlBefore = B.Devices.Lan.DeviceControl;
    UINT16 PhyId = 0;
    EXPECT_EQ(ReadLanPhyVersion(&PhyId), C.Status) << C.Name;
    EXPECT_EQ(PhyId, C.PhyId) << C.Name;
    const devices::Ethernet& L = B.Devices.Lan;
    // That list would hold 105 commands, so only its length and its last entry are checked.
    if (std::string(C.Name) == "KeepsAnsweringZero") {
      // One read, one after the power cycle and 100 retries, then the restore write.
      ASSERT_EQ(L.MdiCommands.size(), 2u + 1 + 1 + 100 + 1) << C.Name;
      EXPECT_EQ(L.MdiCommands.back(), kRestore) << C.Name;
    } else {
      EXPECT_EQ(L.MdiCommands, C.Mdi) << C.Name;
    }
    // On a timeout the semaphore was never held, so there is nothing to release; every other path,
    // errors included, must release it exactly once.
    EXPECT_EQ(L.SemaphoreReleases, C.Status == EFI_TIMEOUT ? 0 : 1) << C.Name;
    EXPECT_EQ(L.Semaphore & 0x20, 0u) << C.Name << ": the semaphore is left free";
    EXPECT_EQ(L.DeviceControl, DeviceControlBefore) << C.Name << ": power-cycle bits restored";
    EXPECT_EQ(L.Command, 0x06) << C.Name;
    EXPECT_EQ(L.PmControl, 0x0103) << C.Name;
  }
}

TEST(ReadLanPhyVersion, PutsTheControllerInD0WithMemoryDecodingForTheQuery) {
  devices::Board B;
  UINT16 PhyId = 0;
  ASSERT_EQ(ReadLanPhyVersion(&PhyId), EFI_SUCCESS);
  // The order matters: power state first, then memory decoding, and the restores in reverse.
  // 0x0103 becomes 0x0100, which clears the two power-state bits and keeps bit 8, and command 0x06
  // becomes 0x02, memory decoding without bus mastering.
  EXPECT_EQ(B.Devices.ConfigWrites,
            (std::vector<std::pair<uintptr_t, uint64_t>>{
                {0xCC, 0x0100}, {0x04, 0x02}, {0x04, 0x06}, {0xCC, 0x0103}}));
}

TEST(ReadLanPhyVersion, AFunctionThatIsNotAnEthernetControllerWithAMemoryBase) {
  // The two missing-device patterns give EFI_NOT_FOUND, while a device of the wrong kind or
  // without a usable base gives EFI_DEVICE_ERROR. The bar 0x0001FFF0 is not zero itself but has no
  // bits left above the 128 KiB window.
  const struct {
    const char* Name;
    void (*Change)(devices::Ethernet&);
    EFI_STATUS Status;
  } Cases[] = {
      {"ReadsAllOnes", [](devices::Ethernet& L) { L.VendorDevice = 0xFFFFFFFF; }, EFI_NOT_FOUND},
      {"ReadsAllZeros", [](devices::Ethernet& L) { L.VendorDevice = 0; }, EFI_NOT_FOUND},
      {"NotNetwork", [](devices::Ethernet& L) { L.BaseClass = 0x03; }, EFI_DEVICE_ERROR},
      {"NotEthernet", [](devices::Ethernet& L) { L.SubClass = 0x80; }, EFI_DEVICE_ERROR},
      {"BaseZero", [](devices::Ethernet& L) { L.Bar = 0x0001FFF0; }, EFI_DEVICE_ERROR},
      {"BaseAllOnes", [](devices::Ethernet& L) { L.Bar = 0xFFFFFFFF; }, EFI_DEVICE_ERROR},
  };
  for (const auto& C : Cases) {
    devices::Board B;
    C.Change(B.Devices.Lan);
    UINT16 PhyId = 0;
    EXPECT_EQ(ReadLanPhyVersion(&PhyId), C.Status) << C.Name;
    // The checks have to come before any register access, since the base is not usable in these
    // cases.
    EXPECT_EQ(B.Devices.Lan.RegisterAccesses, 0) << C.Name << ": no register touched";
    EXPECT_EQ(B.Devices.Lan.PmControl, 0x0103) << C.Name;
    EXPECT_EQ(B.Devices.Lan.Command, 0x06) << C.Name;
  }
}

TEST(QueryLanPhyId, RefusesABaseBelow4KiB) {
  devices::Board B;
  UINT16 PhyId = 0;
  // 0xFFF is the highest base that must be refused.
  EXPECT_EQ(QueryLanPhyId(0x00000FFF, &PhyId), EFI_INVALID_PARAMETER);
  EXPECT_EQ(B.Devices.Lan.RegisterAccesses, 0);
}

TEST(WaitMdioReady, GivesUpAfter4000ReadsOf50Microseconds) {
  devices::Board B;
  B.Devices.Lan.MdiAnswers = false;
  B.Devices.Lan.MdiAnswersAfterFallback = false;
  const uint64_t Start = B.Hardware.Ticks;
  // The address is the fake controller's default Bar, so the polls land in its register window and
  // are counted.
  EXPECT_EQ(WaitMdioReady(0xD0A00000), EFI_TIMEOUT);
  EXPECT_EQ(B.Devices.Lan.RegisterAccesses, 4000);
  // 50 us is 178 ticks; each stall waits at least that long.
  EXPECT_GE(B.Hardware.Ticks - Start, 4000u * 178);
}

// With the tick count standing still a stall cannot end by elapsed time. The wait must still
// finish, and with the same 4000 reads, so its limit is a number of reads.
TEST(WaitMdioReady, EndsOnAStoppedTimer) {
  devices::Board B;
  B.Hardware.Stopped = true;
  B.Devices.Lan.MdiAnswers = false;
  B.Devices.Lan.MdiAnswersAfterFallback = false;
  EXPECT_EQ(WaitMdioReady(0xD0A00000), EFI_TIMEOUT);
  EXPECT_EQ(B.Devices.Lan.RegisterAccesses, 4000);
}

} // namespace
