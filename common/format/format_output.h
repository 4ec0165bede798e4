// Inside the formatting engine: the bounded output writer and the layout of one converted field.
#pragma once

#include "common/format/format.h"

// FormatCore on the caller's own list, which it advances: for the front ends, whose list is
// theirs to use up.
UINTN FormatList(VOID* Buffer, UINTN Size, FORMAT_MODE Mode, const VOID* Format,
                 va_list* Arguments);

// Where characters go. Count grows for every character produced, up to End (the writable end,
// one before the NUL); Buffer is nullptr when only counting.
struct FORMAT_OUTPUT {
  VOID* Buffer;
  UINTN Count;
  UINTN End;
  BOOLEAN Ucs2;
};

// A conversion's flags, width and precision.
struct FORMAT_FIELD {
  BOOLEAN LeftJustify;
  BOOLEAN Plus;
  BOOLEAN Space;
  BOOLEAN ZeroFill;
  BOOLEAN Thousands;
  BOOLEAN HasPrecision;
  BOOLEAN Long;
  UINTN Width;
  UINTN Precision;
};

// Text argument: 8-bit or UCS-2, read a byte at a time so it may sit at any address.
struct FORMAT_TEXT {
  const UINT8* Data;
  BOOLEAN Ucs2;
};

inline CHAR16 FormatTextAt(FORMAT_TEXT Text, UINTN Index) {
  if (!Text.Ucs2) {
    return Text.Data[Index];
  }
  return static_cast<CHAR16>(Text.Data[2 * Index] | (Text.Data[2 * Index + 1] << 8));
}

// Writes one character while it stays before the end. 8-bit output shows a character above 0xFF
// as "?" rather than cutting it to a byte that might be a NUL.
inline VOID FormatPut(FORMAT_OUTPUT* Output, CHAR16 Character) {
  if (Output->Count >= Output->End) {
    return;
  }
  if (Output->Buffer != nullptr) {
    if (Output->Ucs2) {
      static_cast<CHAR16*>(Output->Buffer)[Output->Count] = Character;
    } else {
      static_cast<CHAR8*>(Output->Buffer)[Output->Count] =
          static_cast<CHAR8>(Character > 0xFF ? '?' : Character);
    }
  }
  Output->Count++;
}

// Repeat copies of a character, as many as fit.
VOID FormatPutRepeated(FORMAT_OUTPUT* Output, CHAR16 Character, UINTN Repeat);

// A number's magnitude with its sign character (0 for none), in base 10 or 16, laid out in the
// field: fill, sign, precision or zero-fill digits, thousands separators.
VOID FormatEmitNumber(FORMAT_OUTPUT* Output, const FORMAT_FIELD* Field, UINT64 Magnitude,
                      CHAR16 Sign, UINT32 Base);
// A NUL-terminated text, cut to the precision, justified in the width.
VOID FormatEmitText(FORMAT_OUTPUT* Output, const FORMAT_FIELD* Field, FORMAT_TEXT Text);
// One character justified in the width.
VOID FormatEmitCharacter(FORMAT_OUTPUT* Output, const FORMAT_FIELD* Field, CHAR16 Character);
