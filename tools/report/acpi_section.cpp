// Report section: the ACPI tables at the end of the boot (signature, length, whether the checksum
// holds) and the telemetry table decoded record by record.
#include "platform/acpi/acpi_settings.h"
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"
#include "tools/report/telemetry_decode.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

// Serves the root table and the listed tables alike, so both have the same keys.
Json TableJson(const emu::board::AcpiTableSnapshot& Table) {
  Json Item = {{"signature", Table.Signature},
               {"length", Table.Bytes.size()},
               {"checksum-right", Table.ChecksumRight}};
  // Only this signature gets a "records" key, and Print uses the key's presence, not the
  // signature, to decide whether to list records.
  if (Table.Signature == "PTDT") {
    Item["records"] = DecodePtdtRecords(Table.Bytes);
  }
  return Item;
}

// Adds the "acpi" key only if the boot holds an ACPI observation. Print and the key's readers must
// therefore accept a boot without it.
void Build(const emu::board::BootResult& Boot, Json& Out) {
  const auto* Seen = Boot.Parts.Find<emu::board::AcpiObservation>();
  if (Seen == nullptr) {
    return;
  }
  Json Tables = Json::array();
  for (const auto& Table : Seen->Tables) {
    Tables.push_back(TableJson(Table));
  }
  // The revision is the byte at offset 15 of the RSDP, so at least 16 bytes are needed; a shorter
  // or empty one reports 0.
  Out["acpi"] = {{"rsdp-revision", Seen->Rsdp.size() > 15 ? Seen->Rsdp[15] : 0},
                 {"root", TableJson(Seen->Root)},
                 {"tables", Tables},
                 {"installs", Seen->Installs},
                 {"uninstalls", Seen->Uninstalls}};
}

// Prints one line per record. Type, offset and length are read without a check, so the decoder has
// to supply them for every record, with types that get accepts.
void PrintRecord(const Json& Record, std::ostream& Out) {
  Out << "      record type " << Record["type"].get<int>() << " at "
      << Record["offset"].get<size_t>() << ", " << Record["length"].get<int>() << " bytes";
  if (Record.contains("entry")) {
    const Json& Entry = Record["entry"];
    Out << ", entry \"" << Entry["text"].get<std::string>() << "\" head "
        << Entry["head"].get<std::string>().substr(0, 16) << "...";
  }
  // A GUID implies a health flag here, since the flag is read unchecked. Device and boot time are
  // optional, but are printed only for records with a GUID.
  if (Record.contains("guid")) {
    Out << ", " << Record["guid"].get<std::string>() << " health "
        << Record["health-flag"].get<int>();
    if (Record.contains("device-text")) {
      Out << ", device " << Record["device-text"].get<std::string>();
    }
    if (Record.contains("boot-time")) {
      const Json& Time = Record["boot-time"];
      Out << ", boot time average " << Time["average-ns"].get<uint64_t>() << " ns, latest "
          << Time["latest-ns"].get<uint64_t>() << " ns, count " << Time["count"].get<uint64_t>();
    }
  }
  // Stands outside both branches, so a problem is printed for any kind of record.
  if (Record.contains("problem")) {
    Out << " (" << Record["problem"].get<std::string>() << ")";
  }
  Out << "\n";
}

// Works from the JSON that Build filled, not from the boot result, so a key renamed there must be
// renamed here too.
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
    if (Table.contains("records")) {
      for (const Json& Record : Table["records"]) {
        PrintRecord(Record, Out);
      }
    }
  }
}

} // namespace

// A const object at namespace scope is local to its source file by default; extern gives it
// external linkage so that other files can refer to it. The initialisers are positional: Build
// first, then Print.
extern const ReportSection kAcpiSection = {Build, Print};

} // namespace dxe_tools
