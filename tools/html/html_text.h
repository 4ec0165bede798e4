// Small helpers for writing HTML from report JSON: escaping, tolerant field reads, time texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace dxe_html {

using Json = nlohmann::ordered_json;

// Escapes text for element content and quoted attribute values.
std::string Escape(std::string_view Text);

// A field as text (strings as they are, numbers written out, nothing when missing), and escaped.
std::string Field(const Json& Object, const char* Key);
std::string EscapedField(const Json& Object, const char* Key);
uint64_t Number(const Json& Object, const char* Key);
// A member, or null when missing.
const Json& Member(const Json& Object, const char* Key);
// A list field, or an empty list when missing or not a list.
const Json& List(const Json& Object, const char* Key);

// 103920 ns -> "103.92 µs".
std::string TimeText(uint64_t Nanoseconds);
// Who did something: "platform", "BoardInitDxe entry point", "BoardInitDxe PchSetupSync".
std::string ByText(const Json& By);

} // namespace dxe_html
