// Boot telemetry: NodeToText over the first nodes of a realistic set of adapter paths, and the
// whole ready-to-boot callback with many adapters and firmware-management instances on the
// telemetry fake, counting the pool allocations each run makes.
#include <benchmark/benchmark.h>

#include "board/telemetry/ptdt.h"
#include "common/device_path_text/device_path_text.h"
#include "tests/unit/helpers/fake_firmware.cpp"
#include "tests/unit/telemetry/fake_telemetry.cpp"
#include "tests/unit/telemetry/telemetry_fixture.h"

namespace {

using fake::Append;
using fake::Bytes;
using fake::Le;

Bytes Node(uint8_t Type, uint8_t SubType, const Bytes& Data) {
  Bytes N = {Type, SubType};
  Append(N, Le(4 + Data.size(), 2));
  Append(N, Data);
  return N;
}

// First nodes as adapters report them: root bridges, PCI functions, a MAC, a USB port, a SATA
// port, an NVMe namespace, a hard-drive partition and a vendor node.
std::vector<Bytes> RealisticNodes() {
  Bytes Mac = {0x00, 0x1B, 0x21, 0x3C, 0x4D, 0x5E};
  Mac.resize(32);
  Mac.push_back(1);
  Bytes Hd = Le(1, 4);
  Append(Hd, Le(0x800, 8));
  Append(Hd, Le(0x100000, 8));
  Append(Hd, Bytes(16, 0xA5));
  Append(Hd, {2, 2});
  return {
      Node(2, 1,
           [] {
             Bytes D = Le(0x0A0341D0, 4);
             Append(D, Le(0, 4));
             return D;
           }()),
      Node(1, 1, {0, 0x1F}),
      Node(1, 1, {3, 0x14}),
      Node(3, 11, Mac),
      Node(3, 5, {2, 0}),
      Node(3, 18,
           [] {
             Bytes D = Le(1, 2);
             Append(D, Le(0xFFFF, 2));
             Append(D, Le(0, 2));
             return D;
           }()),
      Node(3, 23,
           [] {
             Bytes D = Le(1, 4);
             Append(D, Bytes(8, 0x3C));
             return D;
           }()),
      Node(4, 1, Hd),
      Node(1, 4, Bytes(16, 0x42)),
  };
}

void BM_NodeToText(benchmark::State& State) {
  fake::Firmware Firmware;
  const std::vector<Bytes> Nodes = RealisticNodes();
  for (auto _ : State) {
    for (const Bytes& N : Nodes) {
      TEXT_BUFFER Text = {};
      NodeToText(&Text, reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(N.data()), FALSE, FALSE);
      benchmark::DoNotOptimize(Text.Text);
      Firmware.BootServices.FreePool(Text.Text);
    }
  }
  State.SetItemsProcessed(State.iterations() * Nodes.size());
}
BENCHMARK(BM_NodeToText);

// Adapters, each with an entry block of two entries and information blocks of all four types,
// and 16 firmware-management instances.
void BM_PtdtReadyToBoot(benchmark::State& State) {
  const int Adapters = static_cast<int>(State.range(0));
  int Allocations = 0;
  for (auto _ : State) {
    State.PauseTiming();
    telemetry_test::Board B;
    Bytes Block = {0, 0, 2, 0};
    Append(Block, fake::Entry(1, u"link up"));
    Append(Block, fake::Entry(2, u"temperature ok"));
    for (int I = 0; I < Adapters; I++) {
      B.AddAdapter(fake::PciRootPath()).Blocks = {
          {documented::TelemetryEntryInfo, Block},
          {documented::InfoType0, fake::InfoBlock(0, documented::InfoType0, Bytes(64, 1))},
          {documented::InfoType1, fake::InfoBlock(1, documented::InfoType1, Bytes(32, 2))},
          {documented::InfoType2, fake::InfoBlock(1, documented::InfoType2, Bytes(32, 3))},
          {documented::InfoType3, fake::InfoBlock(0, documented::InfoType3, Bytes(32, 4))}};
    }
    for (int I = 0; I < 16; I++) {
      B.AddFmp(documented::InfoType3);
    }
    B.UseHobs(B.Hobs);
    const int Before = B.Allocations;
    State.ResumeTiming();
    PtdtReadyToBoot(nullptr, nullptr);
    State.PauseTiming();
    Allocations = B.Allocations - Before;
    State.ResumeTiming();
  }
  State.counters["allocations"] = Allocations;
  State.SetComplexityN(Adapters);
}
BENCHMARK(BM_PtdtReadyToBoot)->RangeMultiplier(2)->Range(8, 64)->Complexity();

} // namespace
