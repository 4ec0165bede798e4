// Report section: every hardware error record (HwErrRec####) at the end of the boot, its CPER
// header, each section descriptor and its section decoded.
#include "common/firmware_services/efi_runtime_services.h"
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"
#include "tools/report/telemetry_decode.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

// Collects from the variables as they stand after the boot, so a record that was deleted during it
// does not appear.
void Build(const emu::board::BootResult& Boot, Json& Out) {
  Json Records = Json::array();
  for (const emu::Variable& V : Boot.Variables) {
    // The attribute bit selects the records, not the name, so a variable with any other name is
    // listed too if it carries the bit.
    if ((V.Attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) == 0) {
      continue;
    }
    Json Item = {{"name", Utf8(V.Name)}, {"guid", emu::GuidText(V.Guid)}, {"size", V.Data.size()}};
    // The item is added whatever the decoding gives; a damaged record still shows its name, GUID
    // and size.
    Item["cper"] = DecodeCper(V.Data);
    Records.push_back(Item);
  }
  Out["hardware-error-records"] = Records;
}

void Print(const Json& Boot, std::ostream& Out) {
  const Json& Records = Boot["hardware-error-records"];
  PrintHeading(Out, "Hardware error records", Records);
  for (const Json& R : Records) {
    const Json& C = R["cper"];
    Out << "    " << R["name"].get<std::string>() << ", " << R["size"].get<size_t>() << " bytes";
    // Without a signature the header fields are absent, and reading a missing key of a const JSON
    // object is undefined behaviour. Only the problem is printed, and the loop moves on before
    // those fields are touched.
    if (!C.contains("signature")) {
      Out << " (" << C["problem"].get<std::string>() << ")\n";
      continue;
    }
    Out << ": " << C["signature"].get<std::string>() << " revision "
        << C["revision"].get<std::string>() << ", " << C["section-count"].get<int>()
        << " section(s), severity " << C["severity"].get<int>() << ", record "
        << C["record-id"].get<uint64_t>() << ", " << C["time-stamp"]["text"].get<std::string>()
        << "\n      platform " << C["platform-id"].get<std::string>() << ", notification "
        << C["notification-type"].get<std::string>() << "\n";
    // A problem can also come with a readable header. It is then printed as an extra line, and the
    // sections that were decoded still follow.
    if (C.contains("problem")) {
      Out << "      problem: " << C["problem"].get<std::string>() << "\n";
    }
    for (const Json& S : C["sections"]) {
      Out << "      section at " << S["section-offset"].get<uint64_t>() << ", "
          << S["section-length"].get<uint64_t>() << " bytes, type "
          << S["section-type"].get<std::string>() << ", severity " << S["severity"].get<int>();
      // Both levels are tested, because a descriptor may come without a decoded section and a
      // decoded section without a device text.
      if (S.contains("section") && S["section"].contains("device-text")) {
        Out << ", device " << S["section"]["device-text"].get<std::string>();
      }
      if (S.contains("problem")) {
        Out << " (" << S["problem"].get<std::string>() << ")";
      }
      Out << "\n";
    }
  }
}

} // namespace

// The extern gives this const object external linkage, so code in other source files can refer to
// it.
extern const ReportSection kCperSection = {Build, Print};

} // namespace dxe_tools
