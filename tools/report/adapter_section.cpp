// Report section: the board's adapter information instances (supported types, blocks, device
// path) and every call the drivers made to them, with type and status.
#include "platform/protocols/adapter_information/adapter_settings.h"
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

// Writes two upper-case digits per byte, high half first and without separators, so the bytes
// 0x0A, 0xFF become "0AFF". No bytes give an empty text.
std::string HexBytes(const std::vector<uint8_t>& Bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string Out;
  for (const uint8_t B : Bytes) {
    Out += kDigits[B >> 4];
    Out += kDigits[B & 15];
  }
  return Out;
}

void Build(const emu::board::BootResult& Boot, Json& Out) {
  Json Adapters = Json::array();
  // When the boot recorded no adapter observations the array stays empty, but "adapters" is still
  // written below, so Print can index it without a check.
  if (const auto* Seen = Boot.Parts.Find<emu::AdapterObservations>()) {
    for (size_t I = 0; I < Seen->Adapters.size(); I++) {
      const emu::AdapterSpec& A = Seen->Adapters[I];
      Json Types = Json::array();
      for (const EFI_GUID& Type : A.SupportedTypes) {
        Types.push_back(emu::GuidText(Type));
      }
      Json Blocks = Json::array();
      for (const emu::AdapterInfoBlockSpec& B : A.Blocks) {
        // A block's status is optional. One that was not set becomes null, which keeps it apart
        // from a block that has a status, EFI_SUCCESS included.
        Blocks.push_back({{"type", emu::GuidText(B.Type)},
                          {"size", B.Data.size()},
                          {"status", B.Status ? Json(StatusText(*B.Status)) : Json(nullptr)}});
      }
      Json Calls = Json::array();
      for (const emu::AdapterCall& C : Seen->Calls) {
        // Calls sit in one list for all adapters and name theirs by its index in Seen->Adapters.
        // Scanning the whole list for each adapter keeps its calls in the order they were
        // recorded.
        if (C.Adapter == I) {
          Calls.push_back({{"member", C.Member},
                           {"type", C.Type ? Json(emu::GuidText(*C.Type)) : Json(nullptr)},
                           {"status", StatusText(C.Status)},
                           {"size", C.Size}});
        }
      }
      Adapters.push_back(
          {{"name", A.Name},
           {"supported-types", Types},
           {"supported-types-status", StatusText(A.SupportedTypesStatus)},
           {"device-path", A.DevicePath.empty() ? Json(nullptr) : Json(HexBytes(A.DevicePath))},
           {"blocks", Blocks},
           {"calls", Calls}});
    }
  }
  Out["adapters"] = Adapters;
}

void Print(const Json& Boot, std::ostream& Out) {
  const Json& Adapters = Boot["adapters"];
  PrintHeading(Out, "Adapter information instances", Adapters);
  // Reads the keys exactly as Build spells them. The types, blocks and device path are reduced to
  // counts and one text here; the per-block sizes and statuses appear only in the JSON.
  for (const Json& A : Adapters) {
    Out << "    " << A["name"].get<std::string>() << ": " << A["blocks"].size() << " block(s), "
        << A["supported-types"].size() << " supported type(s), device path "
        << (A["device-path"].is_null() ? "none" : A["device-path"].get<std::string>()) << "\n";
    for (const Json& C : A["calls"]) {
      Out << "      " << C["member"].get<std::string>();
      if (!C["type"].is_null()) {
        Out << " " << C["type"].get<std::string>();
      }
      Out << ": " << C["status"].get<std::string>();
      // A size of zero is left out of the text, while the JSON keeps it.
      if (C["size"].get<uint64_t>() != 0) {
        Out << ", " << C["size"].get<uint64_t>() << " bytes";
      }
      Out << "\n";
    }
  }
}

} // namespace

// The extern is needed: a const object at namespace scope has internal linkage by default in C++,
// so other source files could not link to it.
extern const ReportSection kAdapterSection = {Build, Print};

} // namespace dxe_tools
