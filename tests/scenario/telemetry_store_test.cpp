// The reference board's telemetry through the emulated adapters, firmware-management instances
// and variable store: the two passes of the hardware error records, stale records up to the first
// gap, a store that is too small or absent, adapters that fail, and the inventory merged into the
// first-type record.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "platform/acpi/acpi_settings.h"
#include "platform/boot/boot_runner.h"
#include "platform/boot/variable_store_settings.h"
#include "platform/protocols/adapter_information/adapter_settings.h"
#include "platform/protocols/firmware_management/fmp_settings.h"
#include "platform/text/efi_text.h"
#include "tests/support/telemetry_guids.h"

namespace {

using emu::board::BootResult;
using emu::board::Scenario;
using Bytes = std::vector<uint8_t>;

BootResult BootBoard(const std::function<void(Scenario&)>& Change) {
  Scenario Board = emu::board::ReferenceBoard();
  Change(Board);
  emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  return Runner.Boot();
}

std::string Name(const std::u16string& Text) {
  return {Text.begin(), Text.end()};
}

const emu::Variable* Find(const BootResult& Boot, const std::u16string& Wanted) {
  for (const emu::Variable& V : Boot.Variables) {
    if (V.Name == Wanted) {
      return &V;
    }
  }
  return nullptr;
}

// HwErrRec#### name -> the callback that wrote it, or "deleted".
std::map<std::string, std::string> RecordWrites(const BootResult& Boot) {
  std::map<std::string, std::string> Writes;
  for (const emu::TraceRecord& R : Boot.Records) {
    if (Name(R.Name).rfind("HwErrRec", 0) != 0) {
      continue;
    }
    if (R.Kind == emu::TraceKind::VariableWritten && R.Status == EFI_SUCCESS) {
      Writes[Name(R.Name)] = R.Origin.Callback;
    } else if (R.Kind == emu::TraceKind::VariableDeleted) {
      Writes[Name(R.Name)] = "deleted";
    }
  }
  return Writes;
}

EFI_GUID SectionType(const emu::Variable& V) {
  EFI_GUID Type{};
  if (V.Data.size() >= 160) {
    std::memcpy(&Type, V.Data.data() + 144, sizeof(Type));
  }
  return Type;
}

// A stored record of an earlier boot: a CPER header of 200 bytes whose first section type sits
// at bytes 144 to 159.
emu::Variable StaleRecord(const char16_t* Index, const EFI_GUID& Type) {
  Bytes Data(200, 0);
  std::memcpy(Data.data(), "CPER", 4);
  std::memcpy(Data.data() + 144, &Type, sizeof(Type));
  return {std::u16string(u"HwErrRec") + Index, documented::HardwareErrorVariable, 0xF, Data};
}

const emu::board::AcpiTableSnapshot* Ptdt(const BootResult& Boot) {
  const auto* Seen = Boot.Parts.Find<emu::board::AcpiObservation>();
  if (Seen == nullptr) {
    return nullptr;
  }
  for (const auto& Table : Seen->Tables) {
    if (Table.Signature == "PTDT") {
      return &Table;
    }
  }
  return nullptr;
}

struct Record {
  uint16_t Type;
  uint16_t Length;
  size_t Offset;
};

std::vector<Record> RecordsOf(const Bytes& Table) {
  std::vector<Record> Records;
  for (size_t Offset = 36; Offset + 5 <= Table.size();) {
    const uint16_t Length = Table[Offset + 2] | Table[Offset + 3] << 8;
    if (Length <= 5) {
      break;
    }
    Records.push_back(
        {static_cast<uint16_t>(Table[Offset] | Table[Offset + 1] << 8), Length, Offset});
    Offset += Length;
  }
  return Records;
}

bool GuidAt(const Bytes& Table, size_t Offset, const EFI_GUID& Guid) {
  return Offset + 16 <= Table.size() && std::memcmp(Table.data() + Offset, &Guid, 16) == 0;
}

// The board's LAN reports a second-type record with health 0 (stored at ready to boot) and a
// first-type record that exit boot services marks: the loader started at 2.4 s against an
// average of 1.0 s over 9 boots, so the new average is (9 x 1.0 + 2.4) / 10 = 1.14 s, and 2.4 s
// exceeds 1.14 + 0.57 = 1.71 s: a slow boot.
TEST(TelemetryStore, TheFirstPassStoresOtherTypesAndExitBootServicesTheMarkedFirstType) {
  BootResult Boot = BootBoard([](Scenario&) {});
  const auto Writes = RecordWrites(Boot);
  ASSERT_EQ(Writes.size(), 2u);
  EXPECT_NE(Writes.at("HwErrRec0000").find("PtdtReadyToBoot"), std::string::npos);
  EXPECT_NE(Writes.at("HwErrRec0001").find("MotherBoardHealthStatusHandler"), std::string::npos);
  const emu::Variable* First = Find(Boot, u"HwErrRec0000");
  const emu::Variable* Later = Find(Boot, u"HwErrRec0001");
  ASSERT_NE(First, nullptr);
  ASSERT_NE(Later, nullptr);
  EXPECT_TRUE(emu::SameGuid(SectionType(*First), documented::InfoType1));
  EXPECT_TRUE(emu::SameGuid(SectionType(*Later), documented::InfoType0));
  // 200 CPER bytes and the record's DataOffset: 28 + "PciRoot(0x0)" with its NUL (26 bytes).
  EXPECT_EQ(Later->Data.size(), 254u);
  // The section's device text behind the 28-byte section header.
  const std::u16string Text = u"PciRoot(0x0)";
  EXPECT_EQ(std::memcmp(Later->Data.data() + 228, Text.data(), 2 * Text.size()), 0);
  // The reservation it was written into is kept for exit boot services, not leaked.
  EXPECT_EQ(Boot.Of(emu::TraceKind::PoolLeak).size(), 0u);
  EXPECT_EQ(Boot.Of(emu::TraceKind::PoolKept).size(), 1u);
  EXPECT_EQ(Boot.Of(emu::TraceKind::Breach).size(), 0u);
}

// HwErrRec0000 (second type), 0001 (another component's), 0002 (fourth type), a gap at 0003,
// and 0004 (second type): the scan deletes 0000 and 0002, keeps 0001, never reaches 0004, and
// the new records fill the gaps it left, lowest first.
TEST(TelemetryStore, StaleRecordsGoUpToTheFirstGapAndNewOnesFillTheHoles) {
  const EFI_GUID Other = documented::Guid("C1A0F3E2-5B6D-4E7F-8091-A2B3C4D5E6F7");
  BootResult Boot = BootBoard([&](Scenario& Board) {
    Board.Variables.push_back(StaleRecord(u"0000", documented::InfoType1));
    Board.Variables.push_back(StaleRecord(u"0001", Other));
    Board.Variables.push_back(StaleRecord(u"0002", documented::InfoType3));
    Board.Variables.push_back(StaleRecord(u"0004", documented::InfoType1));
  });
  std::map<std::string, int> Deleted;
  for (const emu::TraceRecord& R : Boot.Of(emu::TraceKind::VariableDeleted)) {
    Deleted[Name(R.Name)]++;
  }
  EXPECT_EQ(Deleted, (std::map<std::string, int>{{"HwErrRec0000", 1}, {"HwErrRec0002", 1}}));
  ASSERT_NE(Find(Boot, u"HwErrRec0001"), nullptr);
  EXPECT_TRUE(emu::SameGuid(SectionType(*Find(Boot, u"HwErrRec0001")), Other));
  ASSERT_NE(Find(Boot, u"HwErrRec0004"), nullptr);
  EXPECT_EQ(Find(Boot, u"HwErrRec0004")->Data.size(), 200u); // untouched
  ASSERT_NE(Find(Boot, u"HwErrRec0000"), nullptr);
  EXPECT_TRUE(emu::SameGuid(SectionType(*Find(Boot, u"HwErrRec0000")), documented::InfoType1));
  ASSERT_NE(Find(Boot, u"HwErrRec0002"), nullptr);
  EXPECT_TRUE(emu::SameGuid(SectionType(*Find(Boot, u"HwErrRec0002")), documented::InfoType0));
}

// A store too small for a record, or no store at all: no record, the table and the boot-time
// average are there all the same, and the firmware sees no broken rule.
TEST(TelemetryStore, AStoreTooSmallOrAbsentKeepsNoRecordAndBreaksNothing) {
  const struct {
    const char* Name;
    emu::board::VariableStoreSettings Store;
  } Cases[] = {
      {"records of 254 bytes over a 250-byte maximum",
       {.HardwareErrors = emu::VariableLimits{32 * 1024, 250}}},
      {"no hardware-error-record store", {.HardwareErrorRecords = false}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    BootResult Boot = BootBoard([&](Scenario& Board) {
      Board.Boots[0].Parts.Get<emu::board::VariableStoreSettings>() = Case.Store;
    });
    EXPECT_TRUE(RecordWrites(Boot).empty());
    ASSERT_NE(Ptdt(Boot), nullptr);
    EXPECT_TRUE(Ptdt(Boot)->ChecksumRight);
    ASSERT_NE(Find(Boot, u"MotherBoardHealth"), nullptr);
    EXPECT_EQ(Find(Boot, u"MotherBoardHealth")->Data[8], 10); // the count went from 9 to 10
    EXPECT_EQ(Boot.Of(emu::TraceKind::Breach).size(), 0u);
    EXPECT_FALSE(Boot.Reset.has_value());
  }
}

// Failures of the adapters' members: a failing last adapter's GetSupportedTypes is the last
// protocol call of every type's collection, so every information record is dropped; a failing
// GetInformation of one type drops that type alone; the entry records stay.
TEST(TelemetryStore, FailingAdaptersShortenTheTableButNeverBreakIt) {
  const struct {
    const char* Name;
    std::function<void(emu::AdapterSet&)> Change;
    size_t EntryRecords;
    std::vector<const EFI_GUID*> InfoTypes;
  } Cases[] = {
      {"as built",
       [](emu::AdapterSet&) {},
       4,
       {&documented::InfoType0, &documented::InfoType1, &documented::InfoType2,
        &documented::InfoType3}},
      {"the NVMe's GetSupportedTypes fails",
       [](emu::AdapterSet& Set) { Set.Adapters[1].SupportedTypesStatus = EFI_DEVICE_ERROR; },
       4,
       {}},
      {"the LAN's second-type block fails",
       [](emu::AdapterSet& Set) { Set.Adapters[0].Blocks[2].Status = EFI_DEVICE_ERROR; },
       4,
       {&documented::InfoType0, &documented::InfoType2, &documented::InfoType3}},
      {"the LAN's entry block fails",
       [](emu::AdapterSet& Set) { Set.Adapters[0].Blocks[0].Status = EFI_NOT_READY; },
       2,
       {&documented::InfoType0, &documented::InfoType1, &documented::InfoType2,
        &documented::InfoType3}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    BootResult Boot = BootBoard(
        [&](Scenario& Board) { Case.Change(Board.Boots[0].Parts.Get<emu::AdapterSet>()); });
    const auto* Table = Ptdt(Boot);
    ASSERT_NE(Table, nullptr);
    EXPECT_TRUE(Table->ChecksumRight);
    size_t Entries = 0;
    std::vector<const EFI_GUID*> Types;
    for (const Record& R : RecordsOf(Table->Bytes)) {
      if (R.Type == 0) {
        Entries++;
      }
      for (const EFI_GUID* Type : {&documented::InfoType0, &documented::InfoType1,
                                   &documented::InfoType2, &documented::InfoType3}) {
        if (R.Type == 1 && GuidAt(Table->Bytes, R.Offset + 8, *Type)) {
          Types.push_back(Type);
        }
      }
    }
    EXPECT_EQ(Entries, Case.EntryRecords);
    EXPECT_EQ(Types, Case.InfoTypes);
    EXPECT_EQ(Boot.Of(emu::TraceKind::Breach).size(), 0u);
  }
}

// The first-type record of N bytes takes the inventory in place of its last 32 bytes: N - 32 +
// 32 per instance, each entry the first 16 bytes of the instance's "LastUpdateTime" (zero when it
// has none) and its image type. The LAN's record: 28 + 26 text bytes + 64 data bytes = 118.
TEST(TelemetryStore, TheInventoryReplacesTheFirstTypeRecordsTail) {
  const EFI_GUID Third = documented::Guid("7B3C5D4E-9F66-4A8B-9C32-2D4E5F607182");
  BootResult Boot = BootBoard([&](Scenario& Board) {
    Board.Boots[0].Parts.Get<emu::FmpInstanceSet>().Instances.push_back(
        {.ImageType = Third, .LastUpdateTime = Bytes{0xE8, 0x07, 2, 29}}); // shorter than 16
  });
  const auto* Table = Ptdt(Boot);
  ASSERT_NE(Table, nullptr);
  const Record* First = nullptr;
  const auto Records = RecordsOf(Table->Bytes);
  for (const Record& R : Records) {
    if (R.Type == 1 && GuidAt(Table->Bytes, R.Offset + 8, documented::InfoType0)) {
      First = &R;
    }
  }
  ASSERT_NE(First, nullptr);
  ASSERT_EQ(First->Length, 118 - 32 + 3 * 32);
  const size_t Inventory = First->Offset + First->Length - 96;
  // EC: 2026-11-02 14:05:00 as an EFI_TIME, then its image type.
  const Bytes Ec = {0xEA, 0x07, 11, 2, 14, 5, 0, 0, 0, 0, 0, 0, 0xFF, 0x07, 0, 0};
  EXPECT_EQ(Bytes(Table->Bytes.begin() + Inventory, Table->Bytes.begin() + Inventory + 16), Ec);
  EXPECT_TRUE(GuidAt(Table->Bytes, Inventory + 16,
                     documented::Guid("5E1F3A2B-7C44-4D6E-9A10-0B2C3D4E5F60")));
  // PD controller: no LastUpdateTime, 16 zero bytes.
  EXPECT_EQ(Bytes(Table->Bytes.begin() + Inventory + 32, Table->Bytes.begin() + Inventory + 48),
            Bytes(16, 0));
  // The third: its 4 bytes and zeros after them.
  const Bytes Short = {0xE8, 0x07, 2, 29, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(Table->Bytes.begin() + Inventory + 64, Table->Bytes.begin() + Inventory + 80),
            Short);
  EXPECT_TRUE(GuidAt(Table->Bytes, Inventory + 80, Third));
}

// The record's time stamp from the board's clock in plain numbers, the century counted from 1:
// 2024-03-15 10:20:30 gives year byte 24 and century byte 21; a clock that fails leaves the
// zeroed time, every byte 0 but the century, 1.
TEST(TelemetryStore, TheTimeStampComesFromTheClockOrIsZeroWhenItFails) {
  const struct {
    const char* Name;
    bool ClockFails;
    Bytes Stamp; // seconds, minutes, hours, flags, day, month, year, century
  } Cases[] = {
      {"2024-03-15 10:20:30", false, {30, 20, 10, 0, 15, 3, 24, 21}},
      {"a failing clock", true, {0, 0, 0, 0, 0, 0, 0, 1}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    BootResult Boot = BootBoard([&](Scenario& Board) {
      EFI_TIME Start{};
      Start.Year = 2024;
      Start.Month = 3;
      Start.Day = 15;
      Start.Hour = 10;
      Start.Minute = 20;
      Start.Second = 30;
      Start.TimeZone = 0x07FF;
      Board.Boots[0].StartTime = Start;
      if (Case.ClockFails) {
        for (uint64_t Call = 1; Call <= 4; Call++) {
          Board.Boots[0].Faults.push_back({"GetTime", Call, EFI_DEVICE_ERROR, false});
        }
      }
    });
    const emu::Variable* Record = Find(Boot, u"HwErrRec0000");
    ASSERT_NE(Record, nullptr);
    ASSERT_GE(Record->Data.size(), 32u);
    // Virtual time runs on from the start, but the boot takes well under a second.
    EXPECT_EQ(Bytes(Record->Data.begin() + 24, Record->Data.begin() + 32), Case.Stamp);
  }
}

} // namespace
