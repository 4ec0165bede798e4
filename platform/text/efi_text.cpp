// Text of GUIDs, status values and UCS-2 strings for the host side.
#include "platform/text/efi_text.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace emu {
namespace {

// Converts GUIDs, status values and UCS-2 strings to host text and back. This table serves both
// directions of the status names: StatusName and StatusFromName scan it in order, and StatusText
// falls back to hexadecimal for a value it lacks. HexDigit supplies the digits for ParseGuid. The
// functions share no mutable state, and the parsers write their output only once the whole input
// has been accepted.
constexpr std::pair<EFI_STATUS, const char*> kStatusNames[] = {
    {EFI_SUCCESS, "EFI_SUCCESS"},
    {EFI_LOAD_ERROR, "EFI_LOAD_ERROR"},
    {EFI_INVALID_PARAMETER, "EFI_INVALID_PARAMETER"},
    {EFI_UNSUPPORTED, "EFI_UNSUPPORTED"},
    {EFI_BAD_BUFFER_SIZE, "EFI_BAD_BUFFER_SIZE"},
    {EFI_BUFFER_TOO_SMALL, "EFI_BUFFER_TOO_SMALL"},
    {EFI_NOT_READY, "EFI_NOT_READY"},
    {EFI_DEVICE_ERROR, "EFI_DEVICE_ERROR"},
    {EFI_WRITE_PROTECTED, "EFI_WRITE_PROTECTED"},
    {EFI_OUT_OF_RESOURCES, "EFI_OUT_OF_RESOURCES"},
    {EFI_VOLUME_CORRUPTED, "EFI_VOLUME_CORRUPTED"},
    {EFI_VOLUME_FULL, "EFI_VOLUME_FULL"},
    {EFI_NO_MEDIA, "EFI_NO_MEDIA"},
    {EFI_MEDIA_CHANGED, "EFI_MEDIA_CHANGED"},
    {EFI_NOT_FOUND, "EFI_NOT_FOUND"},
    {EFI_ACCESS_DENIED, "EFI_ACCESS_DENIED"},
    {EFI_NO_RESPONSE, "EFI_NO_RESPONSE"},
    {EFI_NO_MAPPING, "EFI_NO_MAPPING"},
    {EFI_TIMEOUT, "EFI_TIMEOUT"},
    {EFI_NOT_STARTED, "EFI_NOT_STARTED"},
    {EFI_ALREADY_STARTED, "EFI_ALREADY_STARTED"},
    {EFI_ABORTED, "EFI_ABORTED"},
    {EFI_ICMP_ERROR, "EFI_ICMP_ERROR"},
    {EFI_TFTP_ERROR, "EFI_TFTP_ERROR"},
    {EFI_PROTOCOL_ERROR, "EFI_PROTOCOL_ERROR"},
    {EFI_INCOMPATIBLE_VERSION, "EFI_INCOMPATIBLE_VERSION"},
    {EFI_SECURITY_VIOLATION, "EFI_SECURITY_VIOLATION"},
    {EFI_CRC_ERROR, "EFI_CRC_ERROR"},
    {EFI_END_OF_MEDIA, "EFI_END_OF_MEDIA"},
    {EFI_END_OF_FILE, "EFI_END_OF_FILE"},
    {EFI_INVALID_LANGUAGE, "EFI_INVALID_LANGUAGE"},
    {EFI_COMPROMISED_DATA, "EFI_COMPROMISED_DATA"},
    {EFI_WARN_UNKNOWN_GLYPH, "EFI_WARN_UNKNOWN_GLYPH"},
    {EFI_WARN_DELETE_FAILURE, "EFI_WARN_DELETE_FAILURE"},
    {EFI_WARN_WRITE_FAILURE, "EFI_WARN_WRITE_FAILURE"},
    {EFI_WARN_BUFFER_TOO_SMALL, "EFI_WARN_BUFFER_TOO_SMALL"},
    {EFI_WARN_STALE_DATA, "EFI_WARN_STALE_DATA"},
};

} // namespace

int HexDigit(char C) {
  if (C >= '0' && C <= '9') {
    return C - '0';
  }
  if (C >= 'a' && C <= 'f') {
    // 'c' is 2 places after 'a', which gives 12.
    return C - 'a' + 10;
  }
  if (C >= 'A' && C <= 'F') {
    return C - 'A' + 10;
  }
  return -1;
}

bool SameGuid(const EFI_GUID& Left, const EFI_GUID& Right) {
  // The GUID's fields add up to 16 bytes with no padding, so comparing raw bytes is the same as
  // comparing fields.
  return std::memcmp(&Left, &Right, sizeof(EFI_GUID)) == 0;
}

std::string GuidText(const EFI_GUID& Guid) {
  // 32 digits, 4 dashes and the closing NUL.
  char Text[37];
  std::snprintf(Text, sizeof(Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1,
                Guid.Data2, Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3],
                Guid.Data4[4], Guid.Data4[5], Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

bool ParseGuid(std::string_view Text, EFI_GUID* Guid) {
  // The text is the 16 bytes in the order the registry form writes them, with dashes between.
  if (Text.size() != 36) {
    return false;
  }
  uint8_t Bytes[16] = {};
  size_t Count = 0;
  for (size_t Pos = 0; Pos < Text.size();) {
    // The dashes follow groups of 8, 4, 4 and 4 digits. Each group has an even length, so a digit
    // pair never straddles a dash, and the last pair starts at 34, which keeps Pos + 1 inside the
    // 36 characters.
    if (Pos == 8 || Pos == 13 || Pos == 18 || Pos == 23) {
      if (Text[Pos++] != '-') {
        return false;
      }
      continue;
    }
    const int High = HexDigit(Text[Pos]);
    const int Low = HexDigit(Text[Pos + 1]);
    // Guid has not been touched yet, so a bad digit leaves the caller's value as it was.
    if (High < 0 || Low < 0) {
      return false;
    }
    // "8B" gives 8 * 16 + 11 = 139, or 0x8B.
    Bytes[Count++] = static_cast<uint8_t>(High * 16 + Low);
    Pos += 2;
  }
  // The first three fields are numbers, stored little-endian.
  Guid->Data1 = (uint32_t{Bytes[0]} << 24) | (uint32_t{Bytes[1]} << 16) |
                (uint32_t{Bytes[2]} << 8) | Bytes[3];
  // Built by shifts, so the text "93CA" becomes the number 0x93CA whatever the host's byte order.
  Guid->Data2 = static_cast<uint16_t>((Bytes[4] << 8) | Bytes[5]);
  Guid->Data3 = static_cast<uint16_t>((Bytes[6] << 8) | Bytes[7]);
  // The last eight bytes are an array, not a number, and keep the order of the text.
  std::memcpy(Guid->Data4, Bytes + 8, 8);
  return true;
}

const char* StatusName(EFI_STATUS Status) {
  for (const auto& [Value, Name] : kStatusNames) {
    if (Value == Status) {
      return Name;
    }
  }
  return nullptr;
}

std::string StatusText(EFI_STATUS Status) {
  if (const char* Name = StatusName(Status)) {
    return Name;
  }
  // "0x" and 16 digits need 19 bytes with the NUL.
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%016llX", static_cast<unsigned long long>(Status));
  return Text;
}

// The match is exact and case-sensitive, and the hexadecimal form that StatusText may produce is
// not accepted. Status is left alone when nothing matches.
bool StatusFromName(std::string_view Name, EFI_STATUS* Status) {
  for (const auto& [Value, Text] : kStatusNames) {
    if (Name == Text) {
      *Status = Value;
      return true;
    }
  }
  return false;
}

std::string Utf8(std::u16string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (const char16_t Unit : Text) {
    uint32_t Code = Unit;
    // Units are converted one at a time and pairs are not joined, so a surrogate pair comes out as
    // two U+FFFD characters.
    if (Code >= 0xD800 && Code <= 0xDFFF) {
      Code = 0xFFFD;
    }
    if (Code < 0x80) {
      Out += static_cast<char>(Code);
    } else if (Code < 0x800) {
      // U+00E9 becomes C3 A9: the top bits are 3 and the low six are 0x29.
      Out += static_cast<char>(0xC0 | (Code >> 6));
      Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else {
      // U+20AC becomes E2 82 AC.
      Out += static_cast<char>(0xE0 | (Code >> 12));
      Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (Code & 0x3F));
    }
  }
  return Out;
}

bool Ucs2FromUtf8(std::string_view Text, std::u16string* Out) {
  std::u16string Result;
  for (size_t Pos = 0; Pos < Text.size();) {
    const auto Lead = static_cast<uint8_t>(Text[Pos]);
    // Length 0 marks a byte that cannot start an accepted character: a continuation byte, or a
    // lead of F0 and above, whose character would not fit one UCS-2 unit.
    size_t Length = Lead < 0x80 ? 1 : (Lead & 0xE0) == 0xC0 ? 2 : (Lead & 0xF0) == 0xE0 ? 3 : 0;
    if (Length == 0 || Pos + Length > Text.size()) {
      return false;
    }
    // The mask drops the length marker from the lead byte; each following byte then adds six bits.
    // E2 82 AC goes 0x2, 0x82, 0x20AC.
    uint32_t Code = Length == 1 ? Lead : Length == 2 ? (Lead & 0x1F) : (Lead & 0x0F);
    for (size_t I = 1; I < Length; ++I) {
      const auto Next = static_cast<uint8_t>(Text[Pos + I]);
      if ((Next & 0xC0) != 0x80) {
        return false;
      }
      Code = (Code << 6) | (Next & 0x3F);
    }
    // Overlong forms and surrogates are not UTF-8.
    const uint32_t Least = Length == 1 ? 0 : Length == 2 ? 0x80 : 0x800;
    // C0 80 decodes to 0, which is below the two-byte minimum of 0x80, and is refused.
    if (Code < Least || (Code >= 0xD800 && Code <= 0xDFFF)) {
      return false;
    }
    // Three bytes carry at most 16 bits, so the cast loses nothing.
    Result += static_cast<char16_t>(Code);
    Pos += Length;
  }
  *Out = std::move(Result);
  return true;
}

} // namespace emu
