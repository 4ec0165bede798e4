// Formatted text: the one engine both drivers use to build variable names, file names and
// device-path text. Bad input or a full buffer gives shorter text, never a fault.
//
// Format language: "%" [flags] [width] ["." precision] ["l" | "L"] conversion.
//   Conversions: d (signed decimal), u (unsigned decimal), x and X (hexadecimal, upper-case
//   digits; X fills the width with zeros), p (64-bit pointer value as with X), s and S (UCS-2
//   text), a (8-bit text), c (one character), g (EFI_GUID *), t (EFI_TIME *), r (EFI_STATUS
//   text). Any other character, "%" included, prints itself, without fill.
//   Flags: "-" left-justify, "+" sign on d, x, X, " " space before d, u, x, X without "+",
//   "0" zero fill (not with "-" or a precision), "," thousands separators on d and u.
//   Width and precision are digits or "*" (taken from the next argument). Precision is the
//   minimum digit count of a number, or the most characters taken from a text.
//   Every argument occupies one 64-bit slot: integers are read as 32 bits unless "l" or "L" is
//   given, texts, GUIDs and times are pointers, and a missing one prints "<null string>",
//   "<null guid>" or "<null time>".
//   Widths and precisions above FORMAT_MAX_SIZE count as FORMAT_MAX_SIZE. 8-bit output shows a
//   character above 0xFF as "?".
//   Line ends: "\n" (also after "%"), "\n\r" and "\r\n" are each written as "\r\n"; a lone "\r"
//   stays as it is.
#pragma once

#include <stdarg.h>

#include "common/firmware_services/efi_types.h"

// Largest buffer size and longest format, in characters, that the engine accepts; larger ones
// give no text. CopyAsciiBounded takes destinations up to this many bytes.
inline constexpr UINTN FORMAT_MAX_SIZE = 1000000;

// FormatCore's mode: an OR of the bits below. Without the width bits, characters are 8-bit.
typedef UINT32 FORMAT_MODE;
inline constexpr FORMAT_MODE FORMAT_MODE_UCS2_FORMAT = 0x1; // format characters are CHAR16
inline constexpr FORMAT_MODE FORMAT_MODE_UCS2_OUTPUT = 0x2; // output characters are CHAR16
inline constexpr FORMAT_MODE FORMAT_MODE_COUNT_ONLY = 0x4;  // write nothing, only count

// Formats Format with Arguments into Buffer, which holds Size characters of the output width, and
// ends the text with a NUL. Returns the characters written, NUL not counted; text that does not
// fit in Size - 1 characters is cut. Returns 0 and writes nothing when Buffer is missing, Size is
// 0 or above FORMAT_MAX_SIZE, or Format is missing or longer than FORMAT_MAX_SIZE characters.
//
// With FORMAT_MODE_COUNT_ONLY nothing is written and Buffer and Size are not used (pass nullptr
// and 0): the result is the length of the whole text, NUL not counted, as it would be written
// into a buffer of FORMAT_MAX_SIZE characters, so Length + 1 is always a size that holds it:
//
//   Length = FormatCore(nullptr, 0, Mode | FORMAT_MODE_COUNT_ONLY, Format, Arguments);
//   Text = (allocate Length + 1 characters of the output width);
//   FormatCore(Text, Length + 1, Mode, Format, Arguments);  // writes it all, returns Length
//
// FormatCore reads a copy of Arguments and leaves the caller's list untouched, so the same list
// may be passed to both calls.
UINTN FormatCore(VOID* Buffer, UINTN Size, FORMAT_MODE Mode, const VOID* Format, va_list Arguments);

// The front ends: sizes in bytes. The UCS-2 ones halve the size (an odd byte is dropped).
UINTN FormatUcs2(CHAR16* Buffer, UINTN BufferSize, const CHAR16* Format, ...);
UINTN FormatUcs2FromAscii(CHAR16* Buffer, UINTN BufferSize, const CHAR8* Format, ...);
UINTN FormatAscii(CHAR8* Buffer, UINTN BufferSize, const CHAR8* Format, ...);

// Copies Source and its NUL into Destination, which holds DestinationSize bytes. Nothing is
// written on failure: EFI_INVALID_PARAMETER for a missing pointer or a size of 0 or above
// FORMAT_MAX_SIZE, EFI_BUFFER_TOO_SMALL when Source and its NUL do not fit, EFI_ACCESS_DENIED
// when the destination overlaps Source and its NUL.
EFI_STATUS CopyAsciiBounded(CHAR8* Destination, UINTN DestinationSize, const CHAR8* Source);
