// Real time of one boot of the reference board: fresh firmware, machine, protocols and both
// drivers, through the whole timeline.
#include <benchmark/benchmark.h>

#include "platform/boot/boot_runner.h"

namespace {

void BM_ReferenceBoardBoot(benchmark::State& State) {
  emu::board::Scenario Board = emu::board::ReferenceBoard();
  for (auto _ : State) {
    emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
    emu::board::BootResult Result = Runner.Boot();
    benchmark::DoNotOptimize(Result.Records.data());
  }
}
BENCHMARK(BM_ReferenceBoardBoot)->Unit(benchmark::kMicrosecond);

// Several boots in a row on one runner, as `dxe-boot --boots N` runs them.
void BM_ReferenceBoardTenBoots(benchmark::State& State) {
  emu::board::Scenario Board = emu::board::ReferenceBoard();
  for (auto _ : State) {
    emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
    auto Results = Runner.BootAll(10);
    benchmark::DoNotOptimize(Results.data());
  }
}
BENCHMARK(BM_ReferenceBoardTenBoots)->Unit(benchmark::kMillisecond);

} // namespace
