// Report section: the S3 boot script the drivers recorded, entry by entry, refused ones with
// their status.
#include "platform/protocols/s3_save_state.h"
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

// Lists the recorded S3 boot script entries in order, with their values, status and origin. Build
// converts each entry to JSON, and Print writes one line for each. A boot with no script object is
// stored as null and prints nothing, while an empty script still prints its heading with "none".
const char* OpCodeName(uint16_t OpCode) {
  switch (OpCode) {
  case EFI_BOOT_SCRIPT_IO_WRITE_OPCODE:
    return "io-write";
  case EFI_BOOT_SCRIPT_MEM_WRITE_OPCODE:
    return "mem-write";
  default:
    return "other";
  }
}

void Build(const emu::board::BootResult& Boot, Json& Out) {
  const auto* Script = Boot.Parts.Find<emu::S3BootScript>();
  if (Script == nullptr) {
    Out["s3-boot-script"] = nullptr;
    return;
  }
  Json Entries = Json::array();
  for (const emu::S3ScriptEntry& E : Script->Entries) {
    Json Values = Json::array();
    // The width codes count up from 0 for 8 bits, so the shift gives two hex digits per byte: code
    // 2 (32 bits) gives 2 << 2 = 8 digits. Codes above the 64-bit one get 16 digits and a
    // "width-bits" of 0.
    int Digits = E.Width <= EfiBootScriptWidthUint64 ? 2 << E.Width : 16;
    for (uint64_t Value : E.Values) {
      Values.push_back(Hex(Value, Digits));
    }
    // The raw opcode is kept beside its name because opcodes without a name here all become
    // "other".
    Entries.push_back({{"opcode", OpCodeName(E.OpCode)},
                       {"opcode-value", Hex(E.OpCode, 2)},
                       {"width-bits", E.Width <= EfiBootScriptWidthUint64 ? 8 << E.Width : 0},
                       {"address", Hex(E.Address, 4)},
                       {"count", E.Count},
                       {"values", Values},
                       {"status", StatusText(E.Status)},
                       {"by", OriginJson(E.Origin)}});
  }
  Out["s3-boot-script"] = Entries;
}

void Print(const Json& Boot, std::ostream& Out) {
  const Json& Entries = Boot["s3-boot-script"];
  if (Entries.is_null()) {
    return;
  }
  PrintHeading(Out, "S3 boot script", Entries);
  for (const Json& E : Entries) {
    Out << "    " << E["opcode"].get<std::string>() << " " << E["width-bits"].get<int>()
        << "-bit at " << E["address"].get<std::string>() << ":";
    for (const Json& Value : E["values"]) {
      Out << " " << Value.get<std::string>();
    }
    // The status was stored as text, so it is compared as text; anything but success marks the
    // entry as refused, though it stays in the list.
    if (E["status"] != "EFI_SUCCESS") {
      Out << " (refused: " << E["status"].get<std::string>() << ")";
    }
    Out << ", by " << ByText(E["by"]) << "\n";
  }
}

} // namespace

extern const ReportSection kS3ScriptSection = {Build, Print};

} // namespace dxe_tools
