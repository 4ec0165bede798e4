// The board's processors as a board part: their MTRRs and CPUID from the boot's settings, the
// graphics device and host bridge, MP services from the start and the processor driver's memory
// attributes once PCI enumeration is complete; MTRR snapshots for the report.
#include <memory>

#include "platform/boot/board_part.h"
#include "platform/boot/boot_runner.h"
#include "platform/cpu/cpu_arch.h"
#include "platform/cpu/graphics_device.h"
#include "platform/cpu/mp_services.h"
#include "platform/cpu/processor_board.h"
#include "platform/protocols/firmware_environment.h"

namespace emu::board {

std::unique_ptr<BoardPart> MakeProcessorPart(BoardContext& Board);

namespace {

void SetUp(Processor& Cpu, const ProcessorBoard& S) {
  // Both leaves are read, altered and written back, so the bits not set here keep their values.
  CpuidRegisters Leaf1 = Cpu.Cpuid(1, 0);
  // Element 3 is EDX, whose bit 12 announces MTRR support.
  Leaf1[3] = S.CpuidMtrr ? Leaf1[3] | (1u << 12) : Leaf1[3] & ~(1u << 12);
  Cpu.SetCpuid(1, Leaf1);
  CpuidRegisters Sizes = Cpu.Cpuid(0x80000008, 0);
  // The low byte of EAX is the physical address width; the default of 39 is stored as 0x27.
  Sizes[0] = (Sizes[0] & ~0xFFu) | (S.AddressBits & 0xFF);
  Cpu.SetCpuid(0x80000008, Sizes);
  // Bits 7:0 hold the number of variable pairs, bit 8 fixed-range support and bit 10
  // write-combining support. The defaults give 0x50A: 10 pairs with both features.
  Cpu.SetMsr(kMsrMtrrCap, (S.VariableCount & 0xFF) | (S.FixedRanges ? 1u << 8 : 0) |
                              (S.WriteCombining ? 1u << 10 : 0));
  Cpu.SetMsr(kMsrMtrrDefType, S.DefType);
  // Pairs beyond the listed settings are zeroed, which clears their valid bit and leaves them free
  // for CpuArch. Settings beyond VariableCount are not used. Base and mask registers alternate, so
  // pair 1 sits at offsets 2 and 3.
  for (uint32_t Pair = 0; Pair < S.VariableCount; ++Pair) {
    MtrrPairSetting Value = Pair < S.Pairs.size() ? S.Pairs[Pair] : MtrrPairSetting{};
    Cpu.SetMsr(kMsrMtrrPhysBase0 + 2 * Pair, Value.Base);
    Cpu.SetMsr(kMsrMtrrPhysBase0 + 2 * Pair + 1, Value.Mask);
  }
}

MtrrSnapshot SnapshotOf(const std::string& After, size_t Index, const Processor& Cpu) {
  return {After, Index, MtrrValues(Cpu), DescribedMemoryMap(Cpu)};
}

class ProcessorPart final : public BoardPart {
public:
  ProcessorPart(const ProcessorBoard& Settings, BoardContext& Board)
      : mSettings(Settings), mHardware(Board.Hardware) {
    // Comes before the loop, which runs to the machine's own processor count.
    mHardware.SetProcessorCount(Settings.Count);
    for (size_t Index = 0; Index < mHardware.ProcessorCount(); ++Index) {
      SetUp(mHardware.ProcessorAt(Index), Settings);
      // The baseline is taken after SetUp, so the board's initial values are not reported as
      // changes.
      mSeen.push_back(MtrrValues(mHardware.ProcessorAt(Index)));
    }
    if (Settings.Graphics) {
      Board.Pci.AddFunction<GraphicsDevice>({0, 2, 0}, *Settings.Graphics);
    }
    if (Settings.Touud) {
      Board.Pci.AddFunction<HostBridge>({0, 0, 0}, *Settings.Touud);
    }
  }

  void Attach(Firmware& Core) override {
    if (mSettings.MpServices) {
      mMp = std::make_unique<MpServices>(EnvironmentOf(Core), mHardware,
                                         mSettings.SharedArgumentBytes);
      InstallOnNewHandle(Core, EFI_MP_SERVICES_PROTOCOL_GUID, mMp->Interface());
    }
  }

  void BeforeStep(Firmware& Core, std::string_view Step) override {
    // Must run before mLastStep is replaced: what differs now was changed during the step that has
    // just ended and has to carry its name.
    NoteChanges();
    mLastStep = std::string(Step);
    // The null test keeps a repeated step from installing a second protocol and dropping the
    // requests already recorded.
    if (Step == "PCI enumeration complete" && !mCpu) {
      mCpu =
          std::make_unique<CpuArch>(EnvironmentOf(Core), mHardware, mSettings.RefuseWriteCombining);
      InstallOnNewHandle(Core, EFI_CPU_ARCH_PROTOCOL_GUID, mCpu->Interface());
    }
  }

  void Collect(BootResult& Result) const override {
    auto& Seen = Result.Parts.Get<ProcessorObservations>();
    Seen.Changes = mChanges;
    for (size_t Index = 0; Index < mHardware.ProcessorCount(); ++Index) {
      const Processor& Cpu = mHardware.ProcessorAt(Index);
      // No further BeforeStep follows the last step, so its changes are picked up here. They go
      // into the result only; mSeen and mChanges stay as they are, and collecting again finds the
      // same differences.
      if (MtrrValues(Cpu) != mSeen[Index]) {
        Seen.Changes.push_back(SnapshotOf(mLastStep, Index, Cpu));
      }
      Seen.Final.push_back(SnapshotOf("end of boot", Index, Cpu));
    }
    if (mCpu) {
      Seen.AttributeRequests = mCpu->Requests();
    }
    // Without MP services there is no counter to read, and the result is 0.
    Seen.ApStartups = mMp ? mMp->Startups() : 0;
  }

private:
  // Snapshots every processor whose MTRRs changed during the step that just ended.
  void NoteChanges() {
    for (size_t Index = 0; Index < mHardware.ProcessorCount(); ++Index) {
      auto Values = MtrrValues(mHardware.ProcessorAt(Index));
      if (Values != mSeen[Index]) {
        mChanges.push_back(SnapshotOf(mLastStep, Index, mHardware.ProcessorAt(Index)));
        // Moves the baseline forward, so a change is reported once and the next step is compared
        // with these values.
        mSeen[Index] = std::move(Values);
      }
    }
  }

  ProcessorBoard mSettings;
  Machine& mHardware;
  std::unique_ptr<MpServices> mMp;
  // Null until PCI enumeration is complete; Collect then leaves the attribute requests unfilled.
  std::unique_ptr<CpuArch> mCpu;
  // The last known MTRR values, indexed by processor. The constructor fills one entry per
  // processor, so the count must not grow afterwards.
  std::vector<std::vector<std::pair<uint32_t, uint64_t>>> mSeen;
  std::vector<MtrrSnapshot> mChanges;
  // Labels changes made before the first step is announced.
  std::string mLastStep = "start";
};

} // namespace

std::unique_ptr<BoardPart> MakeProcessorPart(BoardContext& Board) {
  const ProcessorBoard* Settings = Board.Spec.Parts.Find<ProcessorBoard>();
  // A board without processor settings gets no part, so the caller must expect null.
  if (Settings == nullptr) {
    return nullptr;
  }
  return std::make_unique<ProcessorPart>(*Settings, Board);
}

} // namespace emu::board
