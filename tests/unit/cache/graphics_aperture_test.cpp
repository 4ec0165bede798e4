// Graphics aperture write-combining: the size from the size field or the high-MMIO window, the
// base as the register holds it, the flash-window fallback, and no device meaning no change.
#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

#include "board/cache/graphics_aperture.h"
#include "board/cache/graphics_registers.h"
#include "common/firmware_services/protocols/cpu_arch.h"
#include "common/firmware_services/services.h"
#include "common/helpers/hob_list.h"
#include "tests/unit/cache/cache_guids.h"
#include "tests/unit/cache/fake_cpu.h"
#include "tests/unit/helpers/fake_firmware.h"

namespace {

constexpr uint64_t MiB = 1ULL << 20, GiB = 1ULL << 30;
constexpr uint64_t kGraphics = 2 << 15; // bus 0, device 2, function 0

using Call = std::tuple<uint64_t, uint64_t, uint64_t>; // base, length, attributes
std::vector<Call> gCalls;
std::vector<EFI_STATUS> gResults; // in call order; EFI_SUCCESS once they run out

EFI_STATUS EFIAPI RecordSetMemoryAttributes(EFI_CPU_ARCH_PROTOCOL*, EFI_PHYSICAL_ADDRESS Base,
                                            UINT64 Length, UINT64 Attributes) {
  gCalls.emplace_back(Base, Length, Attributes);
  return gCalls.size() <= gResults.size() ? gResults[gCalls.size() - 1] : EFI_SUCCESS;
}

struct Board {
  uint16_t VendorId = 0x8086;
  uint8_t SizeByte = 0;
  uint64_t Bar = 0x4000000000 | 0xC;
  std::optional<uint8_t> HighMmioFlag;
};

class GraphicsAperture : public testing::Test {
protected:
  // Runs the callback once enumeration is complete; returns whether its event was closed.
  bool Run(const Board& S, bool Enumerated = true) {
    gCalls.clear();
    fake::HobList Hobs;
    if (S.HighMmioFlag) {
      Hobs.Guid(documented::HighMmioHob, {*S.HighMmioFlag, 0, 0, 0});
    }
    Firmware.Configuration.clear();
    Firmware.UseHobs(Hobs);
    mHobList = nullptr; // the list of an earlier run is gone
    Cpu.SetConfig(kGraphics + 0x00, S.VendorId, 2);
    Cpu.SetConfig(kGraphics + 0x62, S.SizeByte, 1);
    Cpu.SetConfig(kGraphics + 0x18, S.Bar, 8);
    Processor.SetMemoryAttributes = RecordSetMemoryAttributes;
    Firmware.InstallProtocol(documented::CpuArch, &Processor);
    if (Enumerated) {
      Firmware.InstallProtocol(documented::PciEnumerationComplete, &Processor);
    }
    EFI_EVENT Event;
    gBS->CreateEvent(0x200, 16, GraphicsApertureCacheSetup, nullptr, &Event);
    GraphicsApertureCacheSetup(Event, nullptr);
    return Firmware.Events.back().Closed;
  }

  fake::Firmware Firmware;
  cache_test::FakeCpu Cpu;
  EFI_CPU_ARCH_PROTOCOL Processor{};
};

TEST_F(GraphicsAperture, SizeComesFromTheFieldOrTheHighWindow) {
  struct Case {
    uint8_t SizeByte;
    uint64_t Bar;
    std::optional<uint8_t> Flag;
    uint64_t Size;
  };
  const Case Cases[] = {
      {0x00, 0x4000000000, {}, 128 * MiB}, {0x0F, 0x4000000000, {}, 2 * GiB},
      {0xFF, 0x4000000000, {}, 4 * GiB},  // only bits 0 to 4 count
      {0x01, 0xC0000000, 1, 256 * MiB},   // flag on, base below 4 GiB
      {0x01, 0x100000000, 1, 128 * GiB},  // flag on, base at 4 GiB
      {0x01, 0x4000000000, 2, 256 * MiB}, // flag other than 1
  };
  for (const Case& C : Cases) {
    Board S;
    S.SizeByte = C.SizeByte;
    S.Bar = C.Bar;
    S.HighMmioFlag = C.Flag;
    EXPECT_TRUE(Run(S));
    EXPECT_EQ(gCalls, (std::vector<Call>{{C.Bar, C.Size, 0x2}})) << std::hex << C.Bar;
  }
}

TEST_F(GraphicsAperture, BaseKeepsEveryBitAboveTheFlags) {
  Board S;
  S.Bar = 0x412345670C;
  Run(S);
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(std::get<0>(gCalls[0]), 0x4123456700u);
}

TEST_F(GraphicsAperture, RefusedWriteCombiningFreesTheFlashWindowAndAsksOnce) {
  gResults = {EFI_UNSUPPORTED, EFI_SUCCESS, EFI_UNSUPPORTED};
  Run(Board{});
  gResults.clear();
  EXPECT_EQ(gCalls, (std::vector<Call>{{0x4000000000, 128 * MiB, 0x2},
                                       {0xFF000000, 16 * MiB, 0x1},
                                       {0x4000000000, 128 * MiB, 0x2}}));
}

TEST_F(GraphicsAperture, WaitsForEnumeration) {
  EXPECT_FALSE(Run(Board{}, false));
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(GraphicsAperture, NoDeviceOrNoApertureChangesNothing) {
  // An unclaimed window reads all ones or all zeros; a BAR of zero or all ones is no aperture.
  Board Absent[4];
  Absent[0].VendorId = 0xFFFF;
  Absent[1].VendorId = 0x0000;
  Absent[2].Bar = 0xC;
  Absent[3].Bar = ~0ULL;
  for (const Board& S : Absent) {
    EXPECT_TRUE(Run(S));
    EXPECT_TRUE(gCalls.empty()) << S.VendorId << " " << S.Bar;
  }
}

TEST(PciConfigReadBuffer, UsesTheWidestAlignedReads) {
  cache_test::FakeCpu Cpu;
  uint8_t Buffer[16];
  struct Case {
    UINTN Address, Size;
    std::vector<std::pair<uint64_t, unsigned>> Reads;
  };
  const Case Cases[] = {
      {0x18, 8, {{0xC0000018, 4}, {0xC000001C, 4}}},
      {0x01, 8, {{0xC0000001, 1}, {0xC0000002, 2}, {0xC0000004, 4}, {0xC0000008, 1}}},
      {0x02, 3, {{0xC0000002, 2}, {0xC0000004, 1}}},
      {0x10, 7, {{0xC0000010, 4}, {0xC0000014, 2}, {0xC0000016, 1}}},
  };
  for (const Case& C : Cases) {
    Cpu.MmioReads.clear();
    EXPECT_EQ(PciConfigReadBuffer(C.Address, C.Size, Buffer), C.Size);
    EXPECT_EQ(Cpu.MmioReads, C.Reads) << C.Address;
  }
}

} // namespace
