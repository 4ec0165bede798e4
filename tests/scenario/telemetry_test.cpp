// The board's telemetry table on the emulated ACPI: published at ready to boot in the root
// table the RSDP names (XSDT or RSDT), and the boot time folded into "MotherBoardHealth" and the
// table at exit boot services.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/acpi/acpi_settings.h"
#include "platform/boot/boot_runner.h"
#include "tests/support/telemetry_guids.h"

namespace {

using emu::board::AcpiObservation;
using emu::board::AcpiSettings;
using emu::board::AcpiTableSnapshot;
using emu::board::BootResult;
using emu::board::Scenario;
using Bytes = std::vector<uint8_t>;

// A telemetry HOB: a 26-byte prefix whose 16-bit total size sits at byte 2, then one entry of a
// 40-byte head and the NUL-terminated UCS-2 text "CPU0".
Bytes TelemetryHobData() {
  Bytes Data(26 + 40 + 10, 0);
  Data[2] = static_cast<uint8_t>(Data.size());
  for (size_t I = 0; I < 40; I++) {
    Data[26 + I] = static_cast<uint8_t>(0xA0 + I);
  }
  const char Text[] = "CPU0";
  for (size_t I = 0; I < 4; I++) {
    Data[66 + 2 * I] = static_cast<uint8_t>(Text[I]);
  }
  return Data;
}

Bytes HealthBytes(uint64_t Average, uint16_t Count) {
  Bytes Data(16, 0);
  std::memcpy(Data.data(), &Average, 8);
  std::memcpy(Data.data() + 8, &Count, 2);
  return Data;
}

BootResult BootWith(const std::function<void(Scenario&)>& Change) {
  Scenario Board = emu::board::ReferenceBoard();
  Board.Boots[0].Hobs.push_back({.What = emu::board::HobSpec::Guid,
                                 .Name = documented::TelemetryHob,
                                 .Data = TelemetryHobData()});
  Change(Board);
  emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  return Runner.Boot();
}

const AcpiTableSnapshot* TableOf(const AcpiObservation& Seen, const char* Signature) {
  for (const AcpiTableSnapshot& Table : Seen.Tables) {
    if (Table.Signature == Signature) {
      return &Table;
    }
  }
  return nullptr;
}

uint8_t Sum(const Bytes& Data, size_t Length) {
  uint8_t Total = 0;
  for (size_t I = 0; I < Length; I++) {
    Total = static_cast<uint8_t>(Total + Data[I]);
  }
  return Total;
}

TEST(TelemetryBoot, PtdtIsListedInTheRootTableOfEitherRsdpRevision) {
  const struct {
    uint8_t Revision;
    const char* Root;
    size_t RsdpSize;
    size_t EntrySize;
  } Cases[] = {{2, "XSDT", 36, 8}, {0, "RSDT", 20, 4}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Root);
    BootResult Boot = BootWith([&](Scenario& Board) {
      Board.Boots[0].Parts.Get<AcpiSettings>().RsdpRevision = Case.Revision;
    });
    const AcpiObservation* Seen = Boot.Parts.Find<AcpiObservation>();
    ASSERT_NE(Seen, nullptr);
    ASSERT_EQ(Seen->Rsdp.size(), Case.RsdpSize);
    EXPECT_EQ(std::memcmp(Seen->Rsdp.data(), "RSD PTR ", 8), 0);
    EXPECT_EQ(Seen->Rsdp[15], Case.Revision);
    EXPECT_EQ(Sum(Seen->Rsdp, 20), 0);
    EXPECT_EQ(Sum(Seen->Rsdp, Seen->Rsdp.size()), 0);
    EXPECT_EQ(Seen->Root.Signature, Case.Root);
    EXPECT_TRUE(Seen->Root.ChecksumRight);
    EXPECT_EQ(Seen->Root.Bytes.size(), 36 + Case.EntrySize * Seen->Tables.size());
    const AcpiTableSnapshot* Ptdt = TableOf(*Seen, "PTDT");
    ASSERT_NE(Ptdt, nullptr);
    EXPECT_TRUE(Ptdt->ChecksumRight);
    // The OEM fields come from the root table.
    EXPECT_EQ(std::memcmp(Ptdt->Bytes.data() + 10, Seen->Root.Bytes.data() + 10, 14), 0);
    // The HOB's entry is carried unchanged: its 40-byte head and its text.
    const Bytes Hob = TelemetryHobData();
    EXPECT_NE(std::search(Ptdt->Bytes.begin(), Ptdt->Bytes.end(), Hob.begin() + 26, Hob.end()),
              Ptdt->Bytes.end());
  }
}

TEST(TelemetryBoot, ExitBootServicesFoldsTheLoaderTimeIntoMotherBoardHealthOnce) {
  BootResult Boot = BootWith([](Scenario& Board) {
    Board.Boots[0].Parts.Get<AcpiSettings>().OsLoaderStartImageStartNs = 4'000'000'000ULL;
    Board.Variables.push_back({u"MotherBoardHealth", documented::MotherBoardHealthVariable, 0x7,
                               HealthBytes(2'000'000'000, 1)});
  });
  const emu::Variable* Health = nullptr;
  for (const emu::Variable& V : Boot.Variables) {
    if (V.Name == u"MotherBoardHealth") {
      Health = &V;
    }
  }
  ASSERT_NE(Health, nullptr);
  EXPECT_EQ(Health->Data, HealthBytes(3'000'000'000, 2));
  const AcpiObservation* Seen = Boot.Parts.Find<AcpiObservation>();
  ASSERT_NE(Seen, nullptr);
  const AcpiTableSnapshot* Ptdt = TableOf(*Seen, "PTDT");
  ASSERT_NE(Ptdt, nullptr);
  EXPECT_TRUE(Ptdt->ChecksumRight); // patched in place, checksum made good again
  // The handler did its work once and took itself off the router.
  size_t Unregistered = 0;
  for (const emu::TraceRecord& R : Boot.Records) {
    Unregistered += R.Service == "RSC.Unregister" && R.Status == EFI_SUCCESS &&
                    R.Origin.Image == "BoardInitDxe";
  }
  EXPECT_EQ(Unregistered, 1u);
  ASSERT_NE(TableOf(*Seen, "FPDT"), nullptr);
  EXPECT_TRUE(TableOf(*Seen, "FPDT")->ChecksumRight);
}

TEST(TelemetryBoot, ABoardWithoutAcpiBootsWithoutTheTable) {
  Scenario Board;
  Board.Boots.emplace_back();
  Board.Boots[0].Hobs.push_back({.What = emu::board::HobSpec::Guid,
                                 .Name = documented::TelemetryHob,
                                 .Data = TelemetryHobData()});
  emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  BootResult Boot = Runner.Boot();
  EXPECT_EQ(Boot.Parts.Find<AcpiObservation>(), nullptr);
  EXPECT_FALSE(Boot.Reset.has_value());
}

} // namespace
