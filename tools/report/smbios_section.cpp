// Report section: the SMBIOS table at the end of the boot, each structure decoded, with who
// added it and the handle references that name no fitting structure.
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"
#include "tools/report/smbios_references.h"
#include "tools/smbios_decode.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

// Builds and prints the report's list of SMBIOS structures. Build decodes the structures in table
// order and adds to each who added it and, where there are some, its bad handle references. Print
// then works from that JSON alone: it writes a heading or a line saying the protocol was absent,
// and hands the structures one by one to PrintStructure, which shows the optional parts whose keys
// are present.
void Build(const emu::board::BootResult& Boot, Json& Out) {
  Json Smbios = Json::array();
  std::vector<Json> Dangling = DanglingHandleReferences(Boot.Smbios);
  for (size_t I = 0; I < Boot.Smbios.size(); ++I) {
    const auto& S = Boot.Smbios[I];
    Json Decoded = DecodeSmbiosStructure(S.Bytes);
    Decoded["added-by"] = OriginJson(S.AddedBy);
    // Dangling holds one list per structure in the same order as Boot.Smbios, so one index serves
    // both. The key is left out for an empty list, and PrintStructure tests for its presence.
    if (!Dangling[I].empty()) {
      Decoded["dangling-references"] = Dangling[I];
    }
    Smbios.push_back(Decoded);
  }
  Out["smbios-protocol"] = !Boot.SmbiosDump.empty(); // the table always holds its end record
  Out["smbios"] = Smbios;
}

void PrintStructure(std::ostream& Out, const Json& S) {
  // The header values have defaults, so a structure whose decoding lacks some of them still
  // prints. "added-by" is read directly because Build sets it on every structure.
  Out << "    Handle " << S.value("handle", "?") << ", type " << S.value("type", 0) << " ("
      << S.value("name", "") << "), length " << S.value("length", 0) << ", " << S.value("size", 0)
      << " bytes, added by " << ByText(S["added-by"]) << "\n";
  if (S.contains("problem")) {
    Out << "      problem: " << S["problem"].get<std::string>() << "\n";
  }
  if (S.contains("fields")) {
    // Each field is an array of name and text, in that order, and both must be strings.
    for (const auto& Field : S["fields"]) {
      Out << "      " << Field[0].get<std::string>() << ": " << Field[1].get<std::string>() << "\n";
    }
  }
  if (S.contains("entries")) {
    Out << "      Entries: " << S["entries"].size() << "\n";
    size_t Number = 1;
    for (const auto& E : S["entries"]) {
      Out << "        " << Number++ << ". " << E["name"].get<std::string>();
      // The "value" key must exist even when an entry has no value: null stands for that, and the
      // " = " part is then left out.
      if (!E["value"].is_null()) {
        Out << " = " << E["value"].get<std::string>();
      }
      Out << ", version " << E["version"].get<std::string>() << "\n";
    }
  }
  if (S.contains("dangling-references")) {
    for (const auto& D : S["dangling-references"]) {
      Out << "      dangling reference: " << D["field"].get<std::string>() << " names "
          << D["handle"].get<std::string>() << ": " << D["problem"].get<std::string>() << "\n";
    }
  }
  if (S.contains("formatted-area")) {
    Out << "      Formatted area: " << S["formatted-area"].get<std::string>() << "\n";
  }
  // The string list is printed only for a structure without decoded fields; otherwise the strings
  // stay in the JSON alone.
  if (!S.contains("fields") && S.contains("strings")) {
    size_t Number = 1;
    for (const auto& Text : S["strings"]) {
      Out << "      String " << Number++ << ": " << Text.get<std::string>() << "\n";
    }
  }
}

void Print(const Json& Boot, std::ostream& Out) {
  if (Boot["smbios-protocol"].get<bool>()) {
    PrintHeading(Out, "SMBIOS structures", Boot["smbios"]);
  } else {
    Out << "  SMBIOS structures: no SMBIOS protocol in this boot\n";
  }
  // This loop does not depend on the protocol flag, so any structures in the JSON are printed even
  // after the "no SMBIOS protocol" line.
  for (const auto& S : Boot["smbios"]) {
    PrintStructure(Out, S);
  }
}

} // namespace

extern const ReportSection kSmbiosSection = {Build, Print};

} // namespace dxe_tools
