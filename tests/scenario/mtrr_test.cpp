// MTRR programming booted on emulated processors: one image on every processor at ready to boot,
// write-combining for the graphics aperture and its fallback, boards without a graphics device,
// without MP services and with sixteen processors.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "platform/boot/boot_runner.h"
#include "platform/cpu/processor_board.h"
#include "platform/machine/processor_mtrr.h"
#include "tests/support/hw_err_reservation.h"

namespace {

using emu::TraceKind;
using emu::board::BootResult;
using emu::board::ProcessorBoard;
using emu::board::ProcessorObservations;

constexpr uint64_t GiB = 1ULL << 30;
constexpr uint64_t kAperture = 0x4000000000; // 256 GiB, the reference board's BAR

struct Boot {
  BootResult Result;
  const ProcessorObservations& Seen() const { return *Result.Parts.Find<ProcessorObservations>(); }
};

Boot BootBoard(const std::function<void(ProcessorBoard&)>& Change = {}) {
  emu::board::Scenario Board = emu::board::ReferenceBoard();
  if (Change) {
    Change(Board.Boots[0].Parts.Get<ProcessorBoard>());
  }
  emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  return {Runner.Boot()};
}

size_t Breaches(const BootResult& Result) {
  size_t Count = 0;
  for (const auto& Record : Result.Records) {
    if (Record.Kind == TraceKind::Breach) {
      ADD_FAILURE() << Record.Service << ": " << Record.Detail;
      ++Count;
    }
  }
  return Count;
}

// The type the final snapshot of one processor gives an address, by its described map.
uint8_t TypeAt(const emu::board::MtrrSnapshot& Snapshot, uint64_t Address) {
  for (const auto& Span : Snapshot.Map) {
    if (Address - Span.Base < Span.Length) {
      return Span.Type;
    }
  }
  return 0xFF;
}

void ExpectOneImageOnAll(const ProcessorObservations& Seen, size_t Processors) {
  ASSERT_EQ(Seen.Final.size(), Processors);
  for (size_t P = 1; P < Processors; ++P) {
    EXPECT_EQ(Seen.Final[P].Values, Seen.Final[0].Values) << "processor " << P;
  }
  const auto& Boot = Seen.Final[0];
  EXPECT_EQ(TypeAt(Boot, 1 * GiB), emu::kMemoryTypeWb);
  EXPECT_EQ(TypeAt(Boot, 3 * GiB + GiB / 2), emu::kMemoryTypeUc); // MMIO below 4 GiB
  EXPECT_EQ(TypeAt(Boot, 5 * GiB), emu::kMemoryTypeWb);
  EXPECT_EQ(TypeAt(Boot, kAperture), emu::kMemoryTypeUc); // write-combining released
  EXPECT_EQ(TypeAt(Boot, 300 * GiB), emu::kMemoryTypeUc); // high MMIO
  EXPECT_EQ(TypeAt(Boot, 0xA0000), emu::kMemoryTypeUc);   // legacy video memory
}

TEST(MtrrBoot, EveryProcessorEndsWithTheRecalculatedImage) {
  for (size_t Processors : {4u, 16u}) {
    SCOPED_TRACE(Processors);
    Boot B = BootBoard([&](ProcessorBoard& S) { S.Count = Processors; });
    EXPECT_EQ(Breaches(B.Result), 0u); // the driver keeps the cache-disable sequence
    EXPECT_EQ(B.Seen().ApStartups, 1u);
    ExpectOneImageOnAll(B.Seen(), Processors);
    // Only the aperture's attribute request and the ready-to-boot load change MTRRs.
    for (const auto& Change : B.Seen().Changes) {
      EXPECT_TRUE(Change.After == "PCI enumeration complete" || Change.After == "ready to boot")
          << Change.After;
    }
  }
}

TEST(MtrrBoot, ApertureWriteCombiningAndItsFallback) {
  constexpr uint64_t kHighAperture = 128 * GiB; // with high MMIO above 4 GiB
  struct Case {
    bool Refuse;
    std::vector<emu::board::MemoryAttributeRequest> Expected;
  } Cases[] = {
      {false, {{kAperture, kHighAperture, 0x2, EFI_SUCCESS}}},
      {true,
       {{kAperture, kHighAperture, 0x2, EFI_UNSUPPORTED},
        {0xFF000000, 16ULL << 20, 0x1, EFI_SUCCESS},
        {kAperture, kHighAperture, 0x2, EFI_UNSUPPORTED}}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Refuse);
    Boot B = BootBoard([&](ProcessorBoard& S) { S.RefuseWriteCombining = C.Refuse; });
    const auto& Requests = B.Seen().AttributeRequests;
    ASSERT_EQ(Requests.size(), C.Expected.size());
    for (size_t I = 0; I < Requests.size(); ++I) {
      EXPECT_EQ(Requests[I].Base, C.Expected[I].Base) << I;
      EXPECT_EQ(Requests[I].Length, C.Expected[I].Length) << I;
      EXPECT_EQ(Requests[I].Attributes, C.Expected[I].Attributes) << I;
      EXPECT_EQ(Requests[I].Status, C.Expected[I].Status) << I;
    }
    EXPECT_EQ(Breaches(B.Result), 0u);
    ExpectOneImageOnAll(B.Seen(), 4);
  }
}

TEST(MtrrBoot, NoGraphicsDeviceMeansNoAttributeRequest) {
  struct Case {
    const char* Name;
    std::function<void(ProcessorBoard&)> Change;
  } Cases[] = {
      {"vendor 0x0000", [](ProcessorBoard& S) { S.Graphics->VendorId = 0x0000; }},
      {"vendor 0xFFFF", [](ProcessorBoard& S) { S.Graphics->VendorId = 0xFFFF; }},
      {"no device", [](ProcessorBoard& S) { S.Graphics.reset(); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Boot B = BootBoard(C.Change);
    EXPECT_TRUE(B.Seen().AttributeRequests.empty());
    EXPECT_EQ(Breaches(B.Result), 0u);
    ExpectOneImageOnAll(B.Seen(), 4);
  }
}

TEST(MtrrBoot, WithoutMpServicesOnlyTheBootProcessorIsReprogrammed) {
  Boot B = BootBoard([](ProcessorBoard& S) { S.MpServices = false; });
  EXPECT_EQ(Breaches(B.Result), 0u);
  const auto& Final = B.Seen().Final;
  ASSERT_EQ(Final.size(), 4u);
  EXPECT_NE(Final[1].Values, Final[0].Values);
  EXPECT_EQ(Final[1].Values, Final[3].Values);
  EXPECT_EQ(TypeAt(Final[0], 300 * GiB), emu::kMemoryTypeUc);
  EXPECT_EQ(TypeAt(Final[1], 300 * GiB), emu::kMemoryTypeWc); // still the boot-time aperture
}

// Every firmware call of a boot with ready-to-boot MTRR programming, failed in turn: the boot
// breaks no rule, leaks nothing and never hangs, with or without write-combining.
TEST(MtrrBoot, EveryFailedCallIsSurvivedCleanly) {
  std::map<std::string, uint64_t> Calls;
  {
    emu::board::BootRunner Runner(emu::board::ReferenceBoard(),
                                  {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
    Runner.OnStep([&](emu::Firmware& Core, const emu::board::TimelineStep&) {
      for (const auto& [Service, Count] : Core.Faults().CallCounts()) {
        Calls[Service] = Count;
      }
    });
    Runner.Boot();
  }
  ASSERT_EQ(Calls.count("MP.StartupAllAPs"), 1u);
  ASSERT_EQ(Calls.count("CPU.SetMemoryAttributes"), 1u);
  size_t Boots = 0;
  for (const auto& [Service, Count] : Calls) {
    if (Service == "FreePool" || Service == "FreePages") {
      continue; // a refused free keeps its block; no caller can do anything about that
    }
    for (uint64_t Ordinal = 1; Ordinal <= Count; ++Ordinal) {
      emu::board::Scenario Board = emu::board::ReferenceBoard();
      Board.Boots[0].Faults.push_back({Service, Ordinal, EFI_DEVICE_ERROR, false});
      emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
      BootResult Result = Runner.Boot();
      ++Boots;
      for (const auto& Record : Result.Records) {
        if ((Record.Kind == TraceKind::Breach || Record.Kind == TraceKind::Hang ||
             Record.Kind == TraceKind::PoolLeak || Record.Kind == TraceKind::PoolLeftOver) &&
            !documented::IsHwErrReservation(Record)) {
          ADD_FAILURE() << Service << " call " << Ordinal << ": " << Record.Service << ": "
                        << Record.Detail;
        }
      }
    }
  }
  EXPECT_GT(Boots, 50u);
}

} // namespace
