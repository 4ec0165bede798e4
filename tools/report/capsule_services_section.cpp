// Report section "capsule-services": the platform's OsIndicationsSupported, its system resource
// table decoded from the bytes it installed, the capsules that reached this boot across a warm
// reset, and the OS's UpdateCapsule calls at the end of the boot for the next one.
#include <algorithm>
#include <cstring>

#include "platform/capsule_services/capsule_service_settings.h"
#include "platform/capsule_services/esrt_table.h"
#include "platform/text/efi_text.h"
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

// The raw number stays in the JSON as "fw-type" beside this text, so a value outside 1 to 3, which
// reads "unknown" here, is not lost.
const char* FwTypeText(uint32_t Type) {
  switch (Type) {
  case 1:
    return "system firmware";
  case 2:
    return "device firmware";
  case 3:
    return "UEFI driver";
  default:
    return "unknown";
  }
}

// Reads four bytes, lowest first, so 02 01 00 00 gives 0x102. It checks no bounds: the caller must
// know that At + 4 does not pass the end. The top byte is cast before its shift because a plain
// uint8_t promotes to signed int, where a value of 0x80 or more would reach the sign bit.
uint32_t Le32(const std::vector<uint8_t>& Bytes, size_t At) {
  return Bytes[At] | (Bytes[At + 1] << 8) | (Bytes[At + 2] << 16) |
         (static_cast<uint32_t>(Bytes[At + 3]) << 24);
}

// Gives one of three shapes that Print tells apart: null for no table, an object whose "entries"
// is null for bytes that do not decode, and the full object otherwise.
Json EsrtJson(const std::vector<uint8_t>& Table) {
  std::vector<emu::board::EsrtEntry> Entries;
  if (Table.empty()) {
    return nullptr;
  }
  // This has to come before the header reads at offsets 0, 4 and 8 below, since Le32 would run
  // past the end of a table shorter than 12 bytes.
  if (!emu::board::DecodeEsrt(Table, &Entries)) {
    return Json{{"bytes", Table.size()}, {"entries", nullptr}};
  }
  Json List = Json::array();
  for (const auto& E : Entries) {
    List.push_back(Json{{"fw-class", emu::GuidText(E.FwClass)},
                        {"fw-type", E.FwType},
                        {"fw-type-text", FwTypeText(E.FwType)},
                        {"fw-version", E.FwVersion},
                        {"lowest-supported-fw-version", E.LowestSupportedFwVersion},
                        {"capsule-flags", Hex(E.CapsuleFlags, 8)},
                        {"last-attempt-version", E.LastAttemptVersion},
                        {"last-attempt-status", E.LastAttemptStatus}});
  }
  return Json{{"bytes", Table.size()},
              {"fw-resource-count", Le32(Table, 0)},
              {"fw-resource-count-max", Le32(Table, 4)},
              {"fw-resource-version", Le32(Table, 8)},
              {"entries", List}};
}

// Without observations the key is still written, as null, because Print looks it up for each boot
// and stops on null.
void Build(const emu::board::BootResult& Boot, Json& Out) {
  const auto* Seen = Boot.Parts.Find<emu::board::CapsuleServiceObservations>();
  if (Seen == nullptr) {
    Out["capsule-services"] = nullptr;
    return;
  }
  Json Carried = Json::array();
  for (const auto& Capsule : Seen->CapsulesCarried) {
    EFI_GUID Guid{};
    // A capsule shorter than a GUID gives only the bytes it has and the zeroed Guid fills the
    // rest: with 10 bytes, the last 6 stay zero.
    std::memcpy(&Guid, Capsule.data(), std::min(Capsule.size(), sizeof(Guid)));
    // The flags follow the 16-byte GUID and a 4-byte header size, so they take up bytes 20 to 23
    // and need a capsule of at least 24 bytes; a shorter one reports null.
    Carried.push_back(
        Json{{"guid", emu::GuidText(Guid)},
             {"size", Capsule.size()},
             {"flags", Capsule.size() >= 24 ? Json(Hex(Le32(Capsule, 20), 8)) : Json(nullptr)}});
  }
  Json Calls = Json::array();
  for (const auto& Call : Seen->OsCalls) {
    // ResetSystem returns nothing: it ends the boot.
    Calls.push_back(Json{
        {"call", Call.Call},
        {"what", Call.What},
        {"status", Call.Call == "ResetSystem" ? Json(nullptr) : Json(StatusText(Call.Status))}});
  }
  // Null means no value was observed; an observed 0 stays a number and is still printed.
  Out["capsule-services"] =
      Json{{"os-indications-supported",
            Seen->OsIndicationsSupported ? Json(*Seen->OsIndicationsSupported) : Json(nullptr)},
           {"esrt", EsrtJson(Seen->Esrt)},
           {"capsules-carried", Carried},
           {"os-update-capsule", Calls}};
}

void Print(const Json& Boot, std::ostream& Out) {
  const Json& S = Boot["capsule-services"];
  if (S.is_null()) {
    return;
  }
  Out << "  Capsule services\n";
  if (!S["os-indications-supported"].is_null()) {
    Out << "    OsIndicationsSupported " << Hex(S["os-indications-supported"].get<uint64_t>(), 16)
        << "\n";
  }
  for (const auto& C : S["capsules-carried"]) {
    Out << "    capsule " << C["guid"].get<std::string>() << ", " << C["size"].get<uint64_t>()
        << " bytes, kept across the warm reset: a capsule HOB of this boot\n";
  }
  if (!S["esrt"].is_null()) {
    const Json& E = S["esrt"];
    // Null differs from an empty list: a table that decoded with no entries takes the other branch
    // and prints "0 entries".
    if (E["entries"].is_null()) {
      Out << "    system resource table: " << E["bytes"].get<uint64_t>()
          << " bytes, not a whole table\n";
    } else {
      Out << "    system resource table: " << E["entries"].size() << " entries\n";
      for (const auto& R : E["entries"]) {
        Out << "      " << R["fw-class"].get<std::string>() << " "
            << R["fw-type-text"].get<std::string>() << ", version "
            << R["fw-version"].get<uint64_t>() << ", lowest supported "
            << R["lowest-supported-fw-version"].get<uint64_t>() << ", capsule flags "
            << R["capsule-flags"].get<std::string>() << ", last attempt "
            << R["last-attempt-version"].get<uint64_t>() << " status "
            << R["last-attempt-status"].get<uint64_t>() << "\n";
      }
    }
  }
  for (const auto& C : S["os-update-capsule"]) {
    Out << "    OS " << C["call"].get<std::string>() << " " << C["what"].get<std::string>() << ": "
        << (C["status"].is_null() ? "the boot ended" : C["status"].get<std::string>()) << "\n";
  }
}

} // namespace

// A const object at namespace scope has internal linkage by default; extern lets other source
// files refer to this one, while Build and Print stay local and are reached through it.
extern const ReportSection kCapsuleServicesSection = {Build, Print};

} // namespace dxe_tools
