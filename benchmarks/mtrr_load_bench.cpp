// The ready-to-boot MTRR load on emulated processors: the board driver's load procedure started on
// every application processor through MP services on host threads, for 4 and 16 processors.
#include <benchmark/benchmark.h>

#include "board/cache/mtrr_image.h"
#include "common/hardware/host_machine.h"
#include "platform/cpu/mp_services.h"
#include "platform/machine/machine.h"

namespace {

void LoadOnAllProcessors(benchmark::State& State) {
  emu::Machine Hardware({.ProcessorCount = static_cast<size_t>(State.range(0))});
  HostMachineAttach(Hardware.Host());
  emu::MpServices Mp({}, Hardware, sizeof(MtrrImage));
  MtrrImage Image{};
  CaptureMtrrImage(&Image);
  Image.variable[0] = {0xC0000000, 0x7FC0000800}; // [3 GiB, 4 GiB) UC
  for (auto _ : State) {
    EFI_STATUS Status = Mp.Interface()->StartupAllAPs(Mp.Interface(), LoadMtrrImageProcedure, FALSE,
                                                      nullptr, 0, &Image, nullptr);
    benchmark::DoNotOptimize(Status);
  }
  HostMachineAttach(nullptr);
}
BENCHMARK(LoadOnAllProcessors)->Arg(4)->Arg(16)->UseRealTime();

} // namespace
