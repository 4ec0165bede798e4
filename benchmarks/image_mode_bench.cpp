// A reference-board boot on the shipped images against the same boot on the driver shared
// objects, alternated in one run so that both see the same machine load; the ratio is a counter.
#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/boot/boot_runner.h"

namespace {

double BootMicroseconds(const emu::board::Scenario& Board, const emu::board::DriverPaths& Drivers) {
  const auto Start = std::chrono::steady_clock::now();
  emu::board::BootRunner Runner(Board, Drivers);
  emu::board::BootResult Result = Runner.Boot();
  benchmark::DoNotOptimize(Result.Records.data());
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - Start)
      .count();
}

void BM_ReferenceBoardBootImagesAgainstSharedObjects(benchmark::State& State) {
  const emu::board::Scenario Board = emu::board::ReferenceBoard();
  const emu::board::DriverPaths Shared{DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER};
  const emu::board::DriverPaths Images = emu::board::ImagesIn(DXE_IMAGES_DIR);
  double SharedTotal = 0;
  double ImagesTotal = 0;
  for (auto _ : State) {
    SharedTotal += BootMicroseconds(Board, Shared);
    ImagesTotal += BootMicroseconds(Board, Images);
  }
  const auto Boots = static_cast<double>(State.iterations());
  State.counters["shared_us"] = SharedTotal / Boots;
  State.counters["images_us"] = ImagesTotal / Boots;
  State.counters["images_per_shared"] = ImagesTotal / SharedTotal;
}
BENCHMARK(BM_ReferenceBoardBootImagesAgainstSharedObjects)->Unit(benchmark::kMillisecond);

} // namespace
