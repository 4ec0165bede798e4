// HTML escaping and tolerant reads of report fields.
#include "tools/html/html_text.h"

#include <cstdio>

namespace dxe_html {

// Turns report values into text for the page. The readers check that the object and key exist
// before indexing, so a missing field gives an empty string, zero, null or an empty list rather
// than an error, and section code can draw a partial report. Field and ByText return raw text that
// still has to pass through Escape; EscapedField has already done so, and escaping its result
// again would show the entities literally.
std::string Escape(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (char C : Text) {
    switch (C) {
    case '&':
      Out += "&amp;";
      break;
    case '<':
      Out += "&lt;";
      break;
    case '>':
      Out += "&gt;";
      break;
    case '"':
      Out += "&quot;";
      break;
    case '\'':
      Out += "&#39;";
      break;
    default:
      Out += C;
    }
  }
  return Out;
}

std::string Field(const Json& Object, const char* Key) {
  if (!Object.is_object() || !Object.contains(Key)) {
    return "";
  }
  const Json& Value = Object[Key];
  if (Value.is_string()) {
    return Value.get<std::string>();
  }
  // dump would wrap a string in quotes, which is why strings were returned above; a number 12
  // comes out as 12.
  return Value.is_null() ? "" : Value.dump();
}

std::string EscapedField(const Json& Object, const char* Key) {
  return Escape(Field(Object, Key));
}

uint64_t Number(const Json& Object, const char* Key) {
  // The const operator[] needs an existing key, so contains is tested first. A negative,
  // fractional or string value also reads as zero.
  if (!Object.is_object() || !Object.contains(Key) || !Object[Key].is_number_unsigned()) {
    return 0;
  }
  return Object[Key].get<uint64_t>();
}

const Json& Member(const Json& Object, const char* Key) {
  // Static because the caller receives a reference that has to outlive this call.
  static const Json Null;
  if (!Object.is_object() || !Object.contains(Key)) {
    return Null;
  }
  return Object[Key];
}

const Json& List(const Json& Object, const char* Key) {
  static const Json Empty = Json::array();
  if (!Object.is_object() || !Object.contains(Key) || !Object[Key].is_array()) {
    return Empty;
  }
  return Object[Key];
}

std::string TimeText(uint64_t Nanoseconds) {
  char Text[48];
  if (Nanoseconds < 1000) {
    std::snprintf(Text, sizeof(Text), "%llu ns", static_cast<unsigned long long>(Nanoseconds));
  } else if (Nanoseconds < 1000000) {
    // The two escaped bytes are the micro sign in UTF-8.
    std::snprintf(Text, sizeof(Text), "%.2f \xC2\xB5s", static_cast<double>(Nanoseconds) / 1e3);
  } else {
    std::snprintf(Text, sizeof(Text), "%.3f ms", static_cast<double>(Nanoseconds) / 1e6);
  }
  return Text;
}

std::string ByText(const Json& By) {
  std::string Image = Field(By, "image");
  std::string Callback = Field(By, "callback");
  // A null By has no image, so it reads as platform too.
  if (Image.empty() || Image == "platform") {
    return "platform";
  }
  return Callback.empty() ? Image + " entry point" : Image + " " + Callback;
}

} // namespace dxe_html
