// Report section: the ACPI tables at the end of the boot (signature, length, whether the checksum
// holds) and the telemetry table decoded record by record.
#include <cstring>

#include "platform/acpi/acpi_settings.h"
#include "platform/text/efi_text.h"
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

constexpr size_t kHeaderSize = 36;
constexpr size_t kInfoRecordSize = 28;
constexpr size_t kRecordMinLength = 5; // a walk ends at a record this short

template <class T>
T Read(const std::vector<uint8_t>& Bytes, size_t Offset) {
  T Value{};
  std::memcpy(&Value, Bytes.data() + Offset, sizeof(T));
  return Value;
}

// The telemetry table's records: type 0 carries an entry, type 1 an information block.
Json PtdtRecords(const std::vector<uint8_t>& Table) {
  Json Records = Json::array();
  size_t Offset = kHeaderSize;
  while (Offset + kRecordMinLength <= Table.size()) {
    const auto Type = Read<uint16_t>(Table, Offset);
    const auto Length = Read<uint16_t>(Table, Offset + 2);
    if (Length <= kRecordMinLength || Length > Table.size() - Offset) {
      break;
    }
    Json Record = {
        {"offset", Offset}, {"type", Type}, {"length", Length}, {"revision", Table[Offset + 4]}};
    if (Type == 1 && Length >= kInfoRecordSize) {
      EFI_GUID Guid;
      std::memcpy(&Guid, Table.data() + Offset + 8, sizeof(Guid));
      Record["health-flag"] = Table[Offset + 7];
      Record["guid"] = emu::GuidText(Guid);
      Record["data-offset"] = Read<uint32_t>(Table, Offset + 24);
    }
    Records.push_back(Record);
    Offset += Length;
  }
  return Records;
}

Json TableJson(const emu::board::AcpiTableSnapshot& Table) {
  Json Item = {{"signature", Table.Signature},
               {"length", Table.Bytes.size()},
               {"checksum-right", Table.ChecksumRight}};
  if (Table.Signature == "PTDT") {
    Item["records"] = PtdtRecords(Table.Bytes);
  }
  return Item;
}

void Build(const emu::board::BootResult& Boot, Json& Out) {
  const auto* Seen = Boot.Parts.Find<emu::board::AcpiObservation>();
  if (Seen == nullptr) {
    return;
  }
  Json Tables = Json::array();
  for (const auto& Table : Seen->Tables) {
    Tables.push_back(TableJson(Table));
  }
  Out["acpi"] = {{"rsdp-revision", Seen->Rsdp.size() > 15 ? Seen->Rsdp[15] : 0},
                 {"root", TableJson(Seen->Root)},
                 {"tables", Tables},
                 {"installs", Seen->Installs},
                 {"uninstalls", Seen->Uninstalls}};
}

void Print(const Json& Boot, std::ostream& Out) {
  if (!Boot.contains("acpi")) {
    return;
  }
  const Json& Acpi = Boot["acpi"];
  Out << "  ACPI: RSDP revision " << Acpi["rsdp-revision"].get<int>() << ", "
      << Acpi["root"]["signature"].get<std::string>() << " with " << Acpi["tables"].size()
      << " tables\n";
  for (const Json& Table : Acpi["tables"]) {
    Out << "    " << Table["signature"].get<std::string>() << "  " << Table["length"].get<size_t>()
        << " bytes, checksum " << (Table["checksum-right"].get<bool>() ? "right" : "WRONG") << "\n";
    if (!Table.contains("records")) {
      continue;
    }
    for (const Json& Record : Table["records"]) {
      Out << "      record type " << Record["type"].get<int>() << " at "
          << Record["offset"].get<size_t>() << ", " << Record["length"].get<int>() << " bytes";
      if (Record.contains("guid")) {
        Out << ", " << Record["guid"].get<std::string>() << " health "
            << Record["health-flag"].get<int>();
      }
      Out << "\n";
    }
  }
}

} // namespace

extern const ReportSection kAcpiSection = {Build, Print};

} // namespace dxe_tools
