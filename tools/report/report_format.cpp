// Texts the report sections share.
#include "tools/report/report_format.h"

#include <cstdio>
#include <utility>

#include "common/firmware_services/protocols/rsc_handler.h"
#include "platform/boot/boot_runner.h"
#include "tools/scenario_json.h"

namespace dxe_tools {

// Formats numbers, bytes, flags, status codes and trace origins as the short texts the report
// sections print or store. Most functions stand alone, but those for origins form a chain:
// OriginJson turns a trace origin into JSON, ByText turns that JSON into a phrase, and OriginText
// runs both. Values without a known name fall back to numbers instead of failing.
std::string HexBytes(std::span<const uint8_t> Bytes, size_t Max, const char* Separator) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string Out;
  for (size_t I = 0; I < Bytes.size() && I < Max; I++) {
    Out += I == 0 ? "" : Separator;
    Out += kDigits[Bytes[I] >> 4];
    Out += kDigits[Bytes[I] & 15];
  }
  return Out;
}

std::string Hex(uint64_t Value, int Digits) {
  // Digits is a minimum width, so Hex(0x12345, 3) still gives "0x12345". The buffer holds "0x", up
  // to 21 digits and the terminator; snprintf cuts off anything longer.
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

std::string TplName(EFI_TPL Tpl) {
  switch (Tpl) {
  case 4:
    return "TPL_APPLICATION";
  case 8:
    return "TPL_CALLBACK";
  case 16:
    return "TPL_NOTIFY";
  case 31:
    return "TPL_HIGH_LEVEL";
  }
  return "TPL " + std::to_string(Tpl);
}

// Microseconds with one decimal, from nanoseconds.
std::string Micros(uint64_t Ns) {
  char Text[32];
  // Integer arithmetic cuts the decimal off without rounding: 12999 ns gives 12 and 999 / 100 = 9,
  // so "12.9 µs".
  std::snprintf(Text, sizeof(Text), "%llu.%llu µs", static_cast<unsigned long long>(Ns / 1000),
                static_cast<unsigned long long>(Ns % 1000 / 100));
  return Text;
}

std::string AttributesText(uint32_t Attributes) {
  static constexpr std::pair<uint32_t, const char*> kNames[] = {
      {0x01, "NV"}, {0x02, "BS"}, {0x04, "RT"}, {0x08, "HR"},
      {0x10, "AW"}, {0x20, "AT"}, {0x40, "AP"}};
  std::string Text;
  for (const auto& [Bit, Name] : kNames) {
    // Names follow the table's order, so 0x07 gives "NV|BS|RT". A bit outside the table adds no
    // text.
    if (Attributes & Bit) {
      Text += (Text.empty() ? "" : "|") + std::string(Name);
    }
  }
  return Text.empty() ? "none" : Text;
}

nlohmann::ordered_json TextOrNull(const std::string& Text) {
  return Text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(Text);
}

std::string HexDigits(const std::vector<uint8_t>& Bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string Text;
  Text.reserve(Bytes.size() * 2);
  for (uint8_t B : Bytes) {
    Text += kDigits[B >> 4];
    Text += kDigits[B & 0x0F];
  }
  return Text;
}

std::string TextOrEmpty(const nlohmann::ordered_json& Object, const char* Key) {
  // The order matters: the member is looked up only once Object is known to be an object that
  // contains Key, as a const lookup of a missing key is undefined.
  if (!Object.is_object() || !Object.contains(Key) || !Object[Key].is_string()) {
    return "";
  }
  return Object[Key].get<std::string>();
}

std::string StatusCodeText(uint32_t CodeType, uint32_t Value) {
  std::string Type;
  bool Named = true;
  // Only the bits under the mask choose the name, so an error code with severity bits set is still
  // named EFI_ERROR_CODE.
  switch (CodeType & EFI_STATUS_CODE_TYPE_MASK) {
  case EFI_PROGRESS_CODE:
    Type = "EFI_PROGRESS_CODE";
    break;
  case EFI_ERROR_CODE:
    Type = "EFI_ERROR_CODE";
    break;
  case EFI_DEBUG_CODE:
    Type = "EFI_DEBUG_CODE";
    break;
  default:
    Type = "type " + Hex(CodeType, 8);
    Named = false;
  }
  // Named keeps the full type from being printed twice, since the default case has already put it
  // in the text.
  if (Named && (CodeType & ~EFI_STATUS_CODE_TYPE_MASK) != 0) {
    Type += " (type " + Hex(CodeType, 8) + ")"; // severity or reserved bits: show them all
  }
  static constexpr std::pair<uint32_t, const char*> kValues[] = {
      {EFI_SOFTWARE_EFI_BOOT_SERVICE | EFI_SW_BS_PC_EXIT_BOOT_SERVICES,
       "EFI_SW_BS_PC_EXIT_BOOT_SERVICES"},
  };
  // The names in kValues belong to progress codes, so an equal value under another type stays in
  // hex.
  if ((CodeType & EFI_STATUS_CODE_TYPE_MASK) == EFI_PROGRESS_CODE) {
    for (const auto& [Known, Name] : kValues) {
      if (Known == Value) {
        return Type + " " + Name + " (" + Hex(Value, 8) + ")";
      }
    }
  }
  return Type + " " + Hex(Value, 8);
}

std::string FunctionName(const std::string& CodeName) {
  return emu::board::BootResult::FunctionName(CodeName);
}

nlohmann::ordered_json OriginJson(const emu::TraceOrigin& Origin) {
  // An entry point has no callback: null rather than an empty name.
  nlohmann::ordered_json Callback = nullptr, Code = nullptr;
  // Both members are set together or stay null together. ByText reads a null callback as an empty
  // text and says "entry point".
  if (!Origin.Callback.empty()) {
    Callback = FunctionName(Origin.Callback);
    Code = Origin.Callback;
  }
  return {{"image", Origin.Image}, {"callback", Callback}, {"code", Code}, {"event", Origin.Event}};
}

std::string ByText(const nlohmann::ordered_json& By) {
  std::string Image = TextOrEmpty(By, "image");
  std::string Callback = TextOrEmpty(By, "callback");
  if (Image.empty() || Image == "platform") {
    return "platform";
  }
  return Callback.empty() ? Image + " entry point" : Image + " " + Callback;
}

std::string OriginText(const emu::TraceOrigin& Origin) {
  // Going through the JSON form gives the same wording as sections that call ByText on stored
  // origins.
  return ByText(OriginJson(Origin));
}

void PrintHeading(std::ostream& Out, const char* Title, const nlohmann::ordered_json& Items) {
  Out << "  " << Title << ": ";
  // A JSON null also counts as empty, so it prints "none" just as an empty array does.
  if (Items.empty()) {
    Out << "none\n";
    return;
  }
  Out << Items.size() << "\n";
}

} // namespace dxe_tools
