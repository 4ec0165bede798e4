// The MTRR work of a boot: one memory-type update of an image on a client board's map and on an
// adversarial map of 30 ranges, and the whole ready-to-boot recomputation and load.
#include <benchmark/benchmark.h>

#include <cstring>

#include "board/cache/image_memory_type.h"
#include "board/cache/ready_to_boot_mtrr.h"
#include "common/firmware_services/efi_system_table.h"
#include "common/firmware_services/services.h"
#include "tests/support/register_machine.h"

namespace {

constexpr uint64_t MiB = 1ULL << 20, GiB = 1ULL << 30;
constexpr uint64_t kAddressMask = (1ULL << 39) - 4096;

// The configuration window: a graphics device with its aperture, TOUUD at 8 GiB.
uint64_t ConfigRead(uint64_t Offset) {
  switch (Offset) {
  case 0x10000:
    return 0x8086;
  case 0x10018:
    return 0xA000000C;
  case 0xAC:
    return 2;
  default:
    return 0;
  }
}

void Attach(uint32_t Vcnt) {
  register_machine::Machine().Vcnt = Vcnt;
  register_machine::Machine().ConfigRead = ConfigRead;
  register_machine::Attach();
}

MtrrPair Pair(uint64_t Base, uint64_t Length, uint64_t Type) {
  return {Base | Type, (~(Length - 1) & kAddressMask) | 0x800};
}

// A client board as boot-time code leaves it: RAM below 2 GiB and in [4 GiB, 8 GiB), the flash
// window WP and the graphics aperture WC, UC default.
MtrrImage ClientBoard() {
  MtrrImage Image;
  std::memset(&Image, 0, sizeof(Image));
  for (UINT64& Fixed : Image.fixed) {
    Fixed = 0x0606060606060606;
  }
  Image.variable[0] = Pair(0, 2 * GiB, 6);
  Image.variable[1] = Pair(4 * GiB, 4 * GiB, 6);
  Image.variable[2] = Pair(0xFF000000, 16 * MiB, 5);
  Image.variable[3] = Pair(0xA0000000, 256 * MiB, 1);
  Image.defaultType = 0xC00;
  return Image;
}

void LoadRegisters(const MtrrImage& Image) {
  const uint32_t Fixed[11] = {0x250, 0x258, 0x259, 0x268, 0x269, 0x26A,
                              0x26B, 0x26C, 0x26D, 0x26E, 0x26F};
  for (int K = 0; K < 11; ++K) {
    register_machine::Machine().Msrs[Fixed[K]] = Image.fixed[K];
  }
  for (int N = 0; N < 32; ++N) {
    register_machine::Machine().Msrs[0x200 + 2 * N] = Image.variable[N].base;
    register_machine::Machine().Msrs[0x201 + 2 * N] = Image.variable[N].mask;
  }
  register_machine::Machine().Msrs[0x2FF] = Image.defaultType;
}

void ClientBoardUpdate(benchmark::State& State) {
  Attach(10);
  const MtrrImage Start = ClientBoard();
  for (auto _ : State) {
    MtrrImage Image = Start;
    benchmark::DoNotOptimize(SetImageMemoryType(&Image, 0xA0000000, 256 * MiB, 0));
    benchmark::ClobberMemory();
  }
  HostMachineAttach(nullptr);
}
BENCHMARK(ClientBoardUpdate);

// 30 ranges: fifteen 2 MiB UC holes, each 6 MiB into an 8 MiB stretch of WB, whose blocks fit
// the 32 pairs only with care; the update moves the last hole.
void AdversarialUpdate(benchmark::State& State) {
  Attach(32);
  MtrrImage Start;
  std::memset(&Start, 0, sizeof(Start));
  for (int K = 0; K < 15; ++K) {
    Start.variable[2 * K] = Pair(GiB + K * 8 * MiB, 8 * MiB, 6);
    Start.variable[2 * K + 1] = Pair(GiB + K * 8 * MiB + 6 * MiB, 2 * MiB, 0);
  }
  Start.defaultType = 0xC00;
  MtrrImage Probe = Start;
  if (SetImageMemoryType(&Probe, GiB + 14 * 8 * MiB + 4 * MiB, 2 * MiB, 0) != EFI_SUCCESS) {
    State.SkipWithError("the adversarial update does not fit");
  }
  for (auto _ : State) {
    MtrrImage Image = Start;
    benchmark::DoNotOptimize(SetImageMemoryType(&Image, GiB + 14 * 8 * MiB + 4 * MiB, 2 * MiB, 0));
    benchmark::ClobberMemory();
  }
  HostMachineAttach(nullptr);
}
BENCHMARK(AdversarialUpdate);

void ReadyToBootRecompute(benchmark::State& State) {
  // A firmware with an empty configuration table: no HOB list, so no high-MMIO rule.
  static EFI_BOOT_SERVICES BootServices{};
  static EFI_RUNTIME_SERVICES RuntimeServices{};
  static EFI_SYSTEM_TABLE SystemTable{};
  SystemTable.BootServices = &BootServices;
  SystemTable.RuntimeServices = &RuntimeServices;
  StoreServicePointers(nullptr, &SystemTable);
  Attach(10);
  const MtrrImage Board = ClientBoard();
  for (auto _ : State) {
    State.PauseTiming();
    LoadRegisters(Board);
    State.ResumeTiming();
    MtrrImage Image;
    benchmark::DoNotOptimize(RecomputeMtrrImage(&Image));
    benchmark::ClobberMemory();
  }
  HostMachineAttach(nullptr);
}
BENCHMARK(ReadyToBootRecompute);

} // namespace
