// An update pass over one 32 MiB capsule file on the boot volume, booted on the emulated
// platform: the time of the boot, and as counters the bytes the driver read through the file
// protocol and handed to SetImage, each per byte of the file (aim: the file read once, each
// payload handed over once).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/boot/boot_runner.h"
#include "platform/components/capsule_builder.h"
#include "platform/protocols/file_system/disk_part.h"
#include "platform/protocols/firmware_management/fmp_settings.h"

namespace {

constexpr size_t kFileBytes = 32u << 20;
constexpr size_t kOverhead = 28 + 16 + 48; // capsule header, body header and offset, payload
// The reference board's EC instance.
constexpr EFI_GUID kEcImage = {
    0x5E1F3A2B, 0x7C44, 0x4D6E, {0x9A, 0x10, 0x0B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60}};

emu::board::Scenario BigFileBoard() {
  emu::board::Scenario Board = emu::board::ReferenceBoard();
  Board.Boots.resize(1);
  Board.Variables.push_back({u"OsIndications", EFI_GLOBAL_VARIABLE, 7, {4, 0, 0, 0, 0, 0, 0, 0}});
  emu::board::FmpPayloadParts Payload{.ImageType = kEcImage, .Version = 3};
  Payload.Image.assign(kFileBytes - kOverhead, 0x5A);
  auto& Volume = Board.Boots[0].Parts.Get<emu::board::DiskSet>().Volumes.at(0).Image;
  Volume.AddFile(u"\\EFI\\UpdateCapsule\\Big.cap",
                 emu::board::BuildFmpCapsule({.Payloads = {Payload}}));
  return Board;
}

// Bytes of File.Read calls on the capsule file ("disk0 <path> N bytes").
uint64_t FileBytesRead(const emu::board::BootResult& Boot) {
  const std::string Prefix = "disk0 \\EFI\\UpdateCapsule\\Big.cap ";
  uint64_t Bytes = 0;
  for (const auto& R : Boot.Records) {
    if (R.Service == "File.Read" && R.Status == EFI_SUCCESS && R.Detail.rfind(Prefix, 0) == 0) {
      Bytes += std::strtoull(R.Detail.c_str() + Prefix.size(), nullptr, 10);
    }
  }
  return Bytes;
}

void BM_CapsuleFilePass32MiB(benchmark::State& State) {
  const emu::board::Scenario Board = BigFileBoard();
  uint64_t Read = 0, Handed = 0, SetImageCalls = 0;
  for (auto _ : State) {
    emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
    emu::board::BootResult Boot = Runner.Boot();
    Read = FileBytesRead(Boot);
    Handed = 0;
    SetImageCalls = 0;
    if (const auto* Seen = Boot.Parts.Find<emu::FmpObservations>()) {
      for (const auto& Call : Seen->Calls) {
        Handed += Call.Image.size();
        SetImageCalls++;
      }
    }
    benchmark::DoNotOptimize(Boot.Records.data());
  }
  State.counters["file_bytes"] = static_cast<double>(kFileBytes);
  State.counters["file_reads_per_byte"] = static_cast<double>(Read) / kFileBytes;
  State.counters["setimage_calls"] = static_cast<double>(SetImageCalls);
  State.counters["setimage_bytes_per_payload_byte"] =
      static_cast<double>(Handed) / static_cast<double>(kFileBytes - kOverhead);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * kFileBytes));
}
BENCHMARK(BM_CapsuleFilePass32MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
