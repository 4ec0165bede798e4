// Texts the report sections share: numbers, statuses, TPLs, times, attributes, and who made an
// effect, in JSON and as text.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/firmware_services/efi_types.h"
#include "platform/firmware/trace.h"
#include "platform/text/efi_text.h"

namespace dxe_tools {

using emu::StatusText; // its name, or its hex value
using emu::Utf8;

std::string Hex(uint64_t Value, int Digits); // "0x0042"
// Bytes as hex digits, at most Max of them, with Separator between bytes: "0100" or "01 00".
std::string HexBytes(std::span<const uint8_t> Bytes, size_t Max = SIZE_MAX,
                     const char* Separator = "");
std::string TplName(EFI_TPL Tpl);                           // "TPL_CALLBACK"
std::string Micros(uint64_t Ns);                            // "12.3 µs"
std::string AttributesText(uint32_t Attributes);            // "NV|BS|RT"
std::string FunctionName(const std::string& CodeName);      // without the image's name
nlohmann::ordered_json TextOrNull(const std::string& Text); // null for an empty text
std::string HexDigits(const std::vector<uint8_t>& Bytes);   // "0a1b2c": lower case, no spaces
// A string member, or "" when it is missing or null.
std::string TextOrEmpty(const nlohmann::ordered_json& Object, const char* Key);
// "EFI_PROGRESS_CODE EFI_SW_BS_PC_EXIT_BOOT_SERVICES (0x03101019)"; hex where no name is known.
std::string StatusCodeText(uint32_t CodeType, uint32_t Value);
nlohmann::ordered_json OriginJson(const emu::TraceOrigin& Origin); // image, callback, event
std::string ByText(const nlohmann::ordered_json& By); // "BoardInitDxe PublishPlatformFvi"

// "Image callback" or "Image entry point": who made an effect.
std::string OriginText(const emu::TraceOrigin& Origin);

// A section's heading line: "  Title: none" or "  Title: <count>".
void PrintHeading(std::ostream& Out, const char* Title, const nlohmann::ordered_json& Items);

} // namespace dxe_tools
