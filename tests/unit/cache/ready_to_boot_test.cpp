// Ready-to-boot MTRR programming: the boot-time overrides turned back into UC, the map written
// afresh with the WB default or the captured one, the high-MMIO hole and the write-back
// stretch, and one image loaded on the boot processor and then on every application processor.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "board/cache/ready_to_boot_mtrr.h"
#include "common/firmware_services/protocols/mp_services.h"
#include "common/firmware_services/services.h"
#include "common/helpers/hob_list.h"
#include "tests/unit/cache/cache_guids.h"
#include "tests/unit/cache/fake_cpu.h"
#include "tests/unit/helpers/fake_firmware.h"

namespace {

constexpr uint32_t UC = 0, WB = 6;
constexpr uint64_t GiB = 1ULL << 30;
constexpr uint64_t kGraphics = 2 << 15; // bus 0, device 2, function 0
constexpr uint64_t kAperture = 0xA0000000;
const uint32_t kMtrrMsrs[] = {0x250, 0x258, 0x259, 0x268, 0x269, 0x26A,
                              0x26B, 0x26C, 0x26D, 0x26E, 0x26F, 0x2FF};

cache_test::FakeCpu* gCpu = nullptr;
struct StartupCall {
  BOOLEAN SingleThread;
  EFI_EVENT WaitEvent;
  UINTN Timeout;
  UINTN** FailedCpuList;
};
std::vector<StartupCall> gStartups;

// Runs the procedure on each application processor in turn.
EFI_STATUS EFIAPI StartupAllAPs(EFI_MP_SERVICES_PROTOCOL*, EFI_AP_PROCEDURE Procedure,
                                BOOLEAN SingleThread, EFI_EVENT WaitEvent, UINTN Timeout,
                                VOID* Argument, UINTN** FailedCpuList) {
  gStartups.push_back({SingleThread, WaitEvent, Timeout, FailedCpuList});
  for (unsigned Ap = 1; Ap < gCpu->Cpus.size(); ++Ap) {
    gCpu->Current = Ap;
    Procedure(Argument);
  }
  gCpu->Current = 0;
  return EFI_SUCCESS;
}

class ReadyToBoot : public testing::Test {
protected:
  // A client board: RAM below 2 GiB and in [4 GiB, 8 GiB), WP flash and a WC aperture left by
  // boot-time code, UC default, top of upper usable memory 8 GiB.
  void Board(unsigned Vcnt, unsigned Processors = 3, std::optional<uint8_t> HighMmio = {}) {
    Cpu.emplace(Vcnt, 39, Processors);
    gCpu = &*Cpu;
    gStartups.clear();
    Hobs.emplace();
    if (HighMmio) {
      Hobs->Guid(documented::HighMmioHob, {*HighMmio});
    }
    Firmware.Configuration.clear();
    Firmware.UseHobs(*Hobs);
    mHobList = nullptr; // the list of an earlier board in the same test is gone
    for (uint32_t Msr : kMtrrMsrs) {
      Cpu->SetMsr(Msr, 0x0606060606060606);
    }
    Cpu->SetMsr(0x2FF, 0xC00);
    Cpu->SetPair(0, 0x6, 0x7F80000800);           // [0, 2 GiB) WB
    Cpu->SetPair(1, 0x100000006, 0x7F00000800);   // [4 GiB, 8 GiB) WB
    Cpu->SetPair(2, 0xFF000005, 0x7FFF000800);    // [0xFF000000, +16 MiB) WP
    Cpu->SetPair(3, kAperture | 1, 0x7FF0000800); // aperture, 256 MiB WC
    Cpu->SetConfig(kGraphics, 0x8086, 2);
    Cpu->SetConfig(kGraphics + 0x18, kAperture | 0xC, 8);
    Cpu->SetConfig(0xA8, 0x200000000 | 0xFFFFF, 8); // TOUUD, low bits not part of it
  }
  void InstallMp() {
    Mp.StartupAllAPs = StartupAllAPs;
    Firmware.InstallProtocol(documented::MpServices, &Mp);
  }
  // Runs the callback; returns whether it closed its event.
  bool Run() {
    EFI_EVENT Event;
    gBS->CreateEvent(0x200, 8, ReadyToBootCacheSetup, nullptr, &Event);
    ReadyToBootCacheSetup(Event, nullptr);
    return Firmware.Events.back().Closed;
  }
  uint32_t TypeAt(uint64_t Address, unsigned Processor = 0) {
    Cpu->Current = Processor;
    uint32_t Type = EffectiveMemoryType(Address);
    Cpu->Current = 0;
    return Type;
  }

  fake::Firmware Firmware;
  std::optional<fake::HobList> Hobs;
  std::optional<cache_test::FakeCpu> Cpu;
  EFI_MP_SERVICES_PROTOCOL Mp{};
};

TEST_F(ReadyToBoot, LoadsOneImageOnEveryProcessor) {
  Board(10);
  InstallMp();
  EXPECT_TRUE(Run());
  ASSERT_EQ(gStartups.size(), 1u);
  EXPECT_EQ(gStartups[0].SingleThread, FALSE);
  EXPECT_EQ(gStartups[0].WaitEvent, nullptr);
  EXPECT_EQ(gStartups[0].Timeout, 0u);
  EXPECT_EQ(gStartups[0].FailedCpuList, nullptr);
  EXPECT_EQ(Cpu->Cpu(0).Msrs[0x2FF], 0xC06u); // the map fits under a WB default
  for (unsigned P = 0; P < 3; ++P) {
    EXPECT_EQ(Cpu->Cpu(P).Msrs, Cpu->Cpu(0).Msrs) << "processor " << P;
    EXPECT_EQ(TypeAt(GiB, P), WB);
    EXPECT_EQ(TypeAt(kAperture, P), UC);  // write-combining released
    EXPECT_EQ(TypeAt(0xFF800000, P), UC); // write-protection released
    EXPECT_EQ(TypeAt(3 * GiB, P), UC);
    EXPECT_EQ(TypeAt(7 * GiB, P), WB);
    EXPECT_EQ(TypeAt(8 * GiB, P), UC);
    EXPECT_EQ(TypeAt(300 * GiB, P), UC);
  }
}

TEST_F(ReadyToBoot, FallsBackToTheCapturedDefaultWhenPairsRunOut) {
  Board(4);
  InstallMp();
  EXPECT_TRUE(Run());
  EXPECT_EQ(Cpu->Cpu(0).Msrs[0x2FF], 0xC00u);
  EXPECT_EQ(TypeAt(GiB, 2), WB);
  EXPECT_EQ(TypeAt(kAperture, 2), UC);
  EXPECT_EQ(TypeAt(5 * GiB, 2), WB);
  EXPECT_EQ(TypeAt(9 * GiB, 2), UC);
}

TEST_F(ReadyToBoot, FailureLoadsNothingAndStaysArmed) {
  Board(10);
  // A pair whose mask is not contiguous decodes to [0, 0x9F000) WB: a boundary below 1 MiB off
  // the 16 KiB unit of its fixed register, which no image can hold. No override touches it.
  Cpu->SetPair(0, 0x6, (~0x9EFFFULL & 0x7FFFFFF000) | 0x800);
  Cpu->SetPair(2, 0, 0);
  Cpu->SetPair(3, 0, 0);
  for (unsigned P = 0; P < 3; ++P) {
    Cpu->Cpu(P).Writes.clear();
  }
  InstallMp();
  EXPECT_FALSE(Run());
  EXPECT_TRUE(gStartups.empty());
  for (unsigned P = 0; P < 3; ++P) {
    EXPECT_TRUE(Cpu->Cpu(P).Writes.empty());
  }
}

TEST_F(ReadyToBoot, WithoutMtrrsNothingHappens) {
  Board(0);
  InstallMp();
  EXPECT_FALSE(Run());
  EXPECT_TRUE(gStartups.empty());
  EXPECT_TRUE(Cpu->Cpu(0).Writes.empty());
}

TEST_F(ReadyToBoot, WithoutMpServicesOnlyTheBootProcessorChanges) {
  Board(10);
  EXPECT_TRUE(Run());
  EXPECT_FALSE(Cpu->Cpu(0).Writes.empty());
  EXPECT_TRUE(Cpu->Cpu(1).Writes.empty());
  EXPECT_EQ(TypeAt(kAperture, 1), 1u); // still write-combining there
}

TEST_F(ReadyToBoot, HighMmioWindowBecomesUncacheable) {
  for (uint8_t Flag : {0, 1}) {
    Board(10, 1, Flag);
    MtrrImage Fresh;
    std::memset(&Fresh, 0, sizeof(Fresh));
    Fresh.defaultType = WB;
    const TypedRange Map[] = {{0, 1ULL << 39, WB}};
    EXPECT_EQ(ProgramMemoryMap(&Fresh, 0, Map, 1), EFI_SUCCESS);
    LoadMtrrImage(&Fresh);
    EXPECT_EQ(TypeAt(300 * GiB), Flag == 1 ? UC : WB);
    EXPECT_EQ(TypeAt(200 * GiB), WB);
  }
}

struct StretchCase {
  const char* Name;
  std::vector<TypedRange> Map;
  uint64_t Top;
  uint64_t WriteBackUpTo; // the end of write-back memory after the stretch
  unsigned Vcnt = 10;
};

class Stretch : public ReadyToBoot, public testing::WithParamInterface<StretchCase> {};

TEST_P(Stretch, ReachesAPowerOfTwoAboveTheTopOfMemory) {
  const StretchCase& Case = GetParam();
  Board(Case.Vcnt, 1);
  MtrrImage Fresh;
  std::memset(&Fresh, 0, sizeof(Fresh));
  EXPECT_EQ(ProgramMemoryMap(&Fresh, Case.Top, Case.Map.data(), Case.Map.size()), EFI_SUCCESS);
  LoadMtrrImage(&Fresh);
  EXPECT_EQ(TypeAt(Case.WriteBackUpTo - 4096), WB);
  EXPECT_EQ(TypeAt(Case.WriteBackUpTo), UC);
}

INSTANTIATE_TEST_SUITE_P(
    Maps, Stretch,
    testing::Values(
        StretchCase{"FromTheLastRangeToSixteen",
                    {{0, 4 * GiB, UC}, {4 * GiB, GiB, WB}, {5 * GiB, (1ULL << 39) - 5 * GiB, UC}},
                    10 * GiB,
                    16 * GiB},
        // With one pair [4 GiB, 16 GiB) does not fit; [4 GiB, 8 GiB) does.
        StretchCase{"HalvedWhenItDoesNotFit",
                    {{0, 4 * GiB, UC}, {4 * GiB, GiB, WB}, {5 * GiB, (1ULL << 39) - 5 * GiB, UC}},
                    10 * GiB,
                    8 * GiB,
                    1},
        StretchCase{"FromFourGibibytesToEight",
                    {{0, 2 * GiB, WB}, {2 * GiB, (1ULL << 39) - 2 * GiB, UC}},
                    6 * GiB,
                    8 * GiB},
        StretchCase{"NoneAtTheTop",
                    {{0, 2 * GiB, WB}, {2 * GiB, (1ULL << 39) - 2 * GiB, UC}},
                    2 * GiB,
                    2 * GiB}),
    [](const testing::TestParamInfo<StretchCase>& Info) { return Info.param.Name; });

TEST_F(ReadyToBoot, OverridesAreReleasedOnlyWhereTheLiveTypeMatches) {
  Board(10, 1);
  // A UC pair over the flash window: its live type is UC, not WP, so the window is left alone.
  Cpu->SetPair(4, 0xFF000000, 0x7FFF000800);
  Cpu->SetConfig(kGraphics, 0xFFFF, 2); // no graphics device: the aperture pair stays WC
  MtrrImage Image;
  std::memset(&Image, 0, sizeof(Image));
  CaptureMtrrImage(&Image);
  MtrrImage Before = Image;
  ReleaseBootCacheOverrides(&Image);
  EXPECT_EQ(std::memcmp(Image.variable, Before.variable, sizeof(Image.variable)), 0);
}

} // namespace
