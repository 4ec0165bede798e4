// Host-side text of firmware values: GUIDs in registry form, status values by their UEFI names,
// UCS-2 to and from UTF-8. The one place the emulated platform, the tools and the tests turn these
// values into text and back.
#pragma once

#include <string>
#include <string_view>

#include "common/firmware_services/efi_types.h"

namespace emu {

// The value of a hexadecimal digit, either case; -1 for any other character.
int HexDigit(char C);

bool SameGuid(const EFI_GUID& Left, const EFI_GUID& Right);
// "8BE4DF61-93CA-11D2-AA0D-00E098032B8C": the first three fields as numbers, then the bytes.
std::string GuidText(const EFI_GUID& Guid);
// The registry form back into a GUID, either case; false for any other text.
bool ParseGuid(std::string_view Text, EFI_GUID* Guid);

// "EFI_NOT_FOUND", or null for a value without a UEFI name.
const char* StatusName(EFI_STATUS Status);
// The UEFI name, or the value in hexadecimal when it has none.
std::string StatusText(EFI_STATUS Status);
bool StatusFromName(std::string_view Name, EFI_STATUS* Status);

// UCS-2 as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8(std::u16string_view Text);
// UTF-8 as UCS-2; false when the text is not UTF-8 or holds a character beyond the first plane.
bool Ucs2FromUtf8(std::string_view Text, std::u16string* Out);

} // namespace emu
