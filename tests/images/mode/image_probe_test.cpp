// The probe driver booted natively: the instruction forms the shipped images do not have reach
// the emulated machine as the hardware layer's do, and each kind of fault in image code ends the
// boot as a breach that names the image and the faulting instruction's offset.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "common/firmware_services/protocols/loaded_image.h"
#include "platform/cpu/mp_services.h"
#include "platform/firmware/firmware.h"
#include "platform/machine/machine.h"
#include "tests/support/documented_guids.h"

namespace emu::test {
namespace {

constexpr uint64_t kRegisterBase = 0xFED00000;

// One 64-bit register that keeps what was written.
class LatchRegister : public MmioDevice {
public:
  uint64_t Read(uint64_t, uint8_t) override { return mValue; }
  void Write(uint64_t, uint8_t, uint64_t Value) override { mValue = Value; }

private:
  uint64_t mValue = 0;
};

// A port that always reads the same.
class FixedPort : public PortDevice {
public:
  uint64_t Read(uint16_t, uint8_t) override { return 0xBEEF; }
  void Write(uint16_t, uint8_t, uint64_t) override {}
};

MachineOptions ProbeMachineOptions() {
  MachineOptions Options;
  Options.TscHz = 1'000'000'000; // one tick a nanosecond
  Options.Costs.TscReadNs = 500;
  Options.Costs.PauseNs = 1000;
  return Options;
}

class ImageProbe : public ::testing::Test {
protected:
  ImageProbe() : Board(ProbeMachineOptions()) {
    Board.AddMmioDevice<LatchRegister>(kRegisterBase, 8);
    Board.AddPortDevice<FixedPort>(0x1808, 4);
    Board.ProcessorAt(0).SetCpuid(0x40000010, {1, 2, 3, 4});
    Board.ProcessorAt(0).Cr3 = 0x1234000;
    FirmwareOptions Options;
    Options.Machine = Board.Host();
    Fw = std::make_unique<Firmware>(std::move(Options));
    Board.Attach(Fw->Clock(), &Fw->Log());
  }

  // Loads the probe with its case in the load options and runs its entry point.
  void Run(uint32_t Case) {
    mCase = Case;
    ASSERT_EQ(Fw->LoadHostImage(std::string(DXE_IMAGES_DIR) + "/ImageProbeDxe.efi", &Probe),
              EFI_SUCCESS);
    void* Found = nullptr;
    ASSERT_EQ(Fw->BootServices()->HandleProtocol(Probe, &documented::LoadedImageProtocol, &Found),
              EFI_SUCCESS);
    auto* Loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(Found);
    Loaded->LoadOptions = &mCase;
    Loaded->LoadOptionsSize = sizeof(mCase);
    Fw->StartImage(Probe);
  }

  std::string BreachText(std::string_view Service) const {
    for (const auto& Record : Fw->Log().Records()) {
      if (Record.Kind == TraceKind::Breach && Record.Service == Service) {
        return Record.Detail;
      }
    }
    return {};
  }

  Machine Board;
  std::unique_ptr<Firmware> Fw;
  EFI_HANDLE Probe = nullptr;
  uint32_t mCase = 0;
};

TEST_F(ImageProbe, MachineInstructionsReachTheEmulatedMachine) {
  Run(0);
  ASSERT_FALSE(Fw->BootEnded());
  const auto* Results = static_cast<const uint64_t*>(Fw->ImageSymbol(Probe, "mProbeResults"));
  ASSERT_NE(Results, nullptr);
  EXPECT_EQ(Results[0], 0xFFu);   // port 0x80 is claimed by no device here: it floats high
  EXPECT_EQ(Results[1], 0xBEEFu); // a 16-bit read through DX
  EXPECT_EQ(Results[2], 0x0000000200000001u); // CPUID EBX:EAX of the processor's leaf
  EXPECT_EQ(Results[3], 0x0000000400000003u); // EDX:ECX
  EXPECT_EQ(Results[4], 1500u); // a TSC read after a pause: both costs, in virtual ticks
  EXPECT_EQ(Results[5], 0xC00u);
  EXPECT_EQ(Results[6], 0x1234000u);
  EXPECT_EQ(Results[7] & 0x200, 0u); // PUSHFQ sees the emulated interrupt flag, after CLI
  EXPECT_EQ(Results[8] & 0x200, 0x200u);
  EXPECT_EQ(Results[9], 0x1122334455667788u);
  EXPECT_EQ(Results[10], 0x6F8u);
  Processor& Boot = Board.ProcessorAt(0);
  EXPECT_EQ(Boot.Cr4, 0x6F8u);
  EXPECT_EQ(Boot.CacheFlushes, 1u);
  EXPECT_TRUE(Boot.InterruptsEnabled);
  bool PostCode = false;
  for (const BusAccess& Access : Board.Accesses()) {
    PostCode |= Access.What == BusAccess::PortWrite && Access.Address == 0x80 &&
                Access.Width == 1 && Access.Value == 0x5A;
  }
  EXPECT_TRUE(PostCode) << "OUT with an immediate port";
}

struct FaultCase {
  const char* Name;
  uint32_t Case;
  const char* Service; // the breach's service
  const char* Says;    // part of its text
};

class ImageFault : public ImageProbe, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ImageFault, EndsTheBootAsABreachNamingTheInstruction) {
  const FaultCase& Case = GetParam();
  Run(Case.Case);
  ASSERT_TRUE(Fw->Reset().has_value());
  EXPECT_TRUE(Fw->Reset()->Breach);
  const std::string Text = BreachText(Case.Service);
  EXPECT_NE(Text.find("ImageProbeDxe+0x"), std::string::npos) << Text;
  EXPECT_NE(Text.find(Case.Says), std::string::npos) << Text;
}

INSTANTIATE_TEST_SUITE_P(
    Probe, ImageFault,
    ::testing::Values(
        FaultCase{"WildRead", 1, "image fault", "wild pointer read of 0x123400000000"},
        FaultCase{"WildWrite", 6, "image fault", "wild pointer write to 0x123400000010"},
        FaultCase{"JumpIntoData", 2, "image fault", "a jump into data"},
        FaultCase{"StackOverflow", 3, "stack", "overflowed the 128 KiB stack (ImageProbeDxe+0x"},
        FaultCase{"Halt", 4, "image fault", "HLT with no interrupt"},
        FaultCase{"UndefinedInstruction", 8, "image fault", "an undefined instruction"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The multi-processor services' protocol GUID of the PI standard.
constexpr EFI_GUID kMpServicesProtocol = {
    0x3FDDA605, 0xA76E, 0x4F46, {0xAD, 0x29, 0x12, 0xF4, 0x53, 0x1B, 0x3D, 0x08}};

TEST_F(ImageProbe, AFaultOnAnApplicationProcessorStopsThatProcessorOnly) {
  Board.SetProcessorCount(3);
  ProtocolEnvironment Environment;
  Environment.Log = &Fw->Log();
  MpServices Mp(Environment, Board, 0);
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(Fw->InstallProtocol(&Handle, kMpServicesProtocol, Mp.Interface()), EFI_SUCCESS);
  Run(7);
  EXPECT_FALSE(Fw->BootEnded());
  size_t Faults = 0;
  for (const auto& Record : Fw->Log().Records()) {
    if (Record.Kind == TraceKind::Breach && Record.Service == "MP.StartupAllAPs") {
      ++Faults;
      EXPECT_NE(Record.Detail.find("ImageProbeDxe+0x"), std::string::npos) << Record.Detail;
      EXPECT_NE(Record.Detail.find("wild pointer read of 0x123400000020"), std::string::npos)
          << Record.Detail;
    }
  }
  EXPECT_EQ(Faults, 2u); // one a processor
}

// ResetSystem returns to the image, which then spins on PAUSE (5) or on plain instructions
// that never trap (9): either way its run is given up and the boot ends as the reset.
class CodeAfterReset : public ImageProbe, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(CodeAfterReset, IsGivenUp) {
  Run(GetParam());
  ASSERT_TRUE(Fw->Reset().has_value());
  EXPECT_FALSE(Fw->Reset()->Breach);
  EXPECT_EQ(static_cast<int>(Fw->Reset()->Type), 0); // EfiResetCold, as it asked
  const auto* Results = static_cast<const uint64_t*>(Fw->ImageSymbol(Probe, "mProbeResults"));
  ASSERT_NE(Results, nullptr);
  if (GetParam() == 9u) {
    EXPECT_GT(Results[14], 0u) << "ResetSystem returned to the image";
  }
}

INSTANTIATE_TEST_SUITE_P(Probe, CodeAfterReset, ::testing::Values(5u, 9u), [](const auto& Info) {
  return std::string(Info.param == 5u ? "SpinningOnPause" : "LoopingOnPlainInstructions");
});

} // namespace
} // namespace emu::test
