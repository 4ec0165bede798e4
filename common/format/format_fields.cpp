// Field layout of the formatting engine: numbers, texts and characters with their fill and
// justification. Every loop is bounded by the writable end.
#include "common/format/format_output.h"

namespace {

// 20 decimal digits of a 64-bit value and 6 separators between them.
constexpr UINTN FORMAT_NUMBER_CHARACTERS = 26;
constexpr UINTN FORMAT_THOUSANDS_GROUP = 3;
constexpr CHAR8 mFormatDigits[] = "0123456789ABCDEF";

UINTN Remaining(const FORMAT_OUTPUT* Output, UINTN Wanted) {
  UINTN Room = Output->End - Output->Count;
  return Wanted < Room ? Wanted : Room;
}

// An 8-bit run (digits), as much of it as fits, with one check for the whole run. Runs are a few
// characters long, shorter than a call to memcpy is worth.
__attribute__((no_builtin("memcpy"))) VOID FormatPutAsciiRun(FORMAT_OUTPUT* Output,
                                                             const CHAR8* Run, UINTN Length) {
  UINTN Count = Remaining(Output, Length);
  if (Output->Buffer != nullptr) {
    if (Output->Ucs2) {
      CHAR16* To = static_cast<CHAR16*>(Output->Buffer) + Output->Count;
      for (UINTN Index = 0; Index < Count; Index++) {
        To[Index] = static_cast<UINT8>(Run[Index]);
      }
    } else {
      CHAR8* To = static_cast<CHAR8*>(Output->Buffer) + Output->Count;
      for (UINTN Index = 0; Index < Count; Index++) {
        To[Index] = Run[Index];
      }
    }
  }
  Output->Count += Count;
}

} // namespace

VOID FormatPutRepeated(FORMAT_OUTPUT* Output, CHAR16 Character, UINTN Repeat) {
  for (UINTN Index = Remaining(Output, Repeat); Index > 0; Index--) {
    FormatPut(Output, Character);
  }
}

VOID FormatEmitNumber(FORMAT_OUTPUT* Output, const FORMAT_FIELD* Field, UINT64 Magnitude,
                      CHAR16 Sign, UINT32 Base) {
  BOOLEAN Grouped = Field->Thousands && Base == 10;
  UINTN Precision = 1;
  if (Field->HasPrecision && !Grouped) {
    Precision = Field->Precision;
  }

  // Digits from the right end of the scratch; precision 0 prints nothing for the value 0.
  CHAR8 Digits[FORMAT_NUMBER_CHARACTERS];
  UINTN First = FORMAT_NUMBER_CHARACTERS;
  UINTN DigitCount = 0;
  if (Magnitude != 0 || Precision != 0) {
    if (Base == 16) {
      do {
        Digits[--First] = mFormatDigits[Magnitude & 0xF];
        Magnitude >>= 4;
      } while (Magnitude != 0);
      DigitCount = FORMAT_NUMBER_CHARACTERS - First;
    } else {
      do {
        if (Grouped && DigitCount != 0 && DigitCount % FORMAT_THOUSANDS_GROUP == 0) {
          Digits[--First] = ',';
        }
        Digits[--First] = mFormatDigits[Magnitude % 10];
        Magnitude /= 10;
        DigitCount++;
      } while (Magnitude != 0);
    }
  }
  UINTN Length = FORMAT_NUMBER_CHARACTERS - First;
  UINTN SignLength = Sign != 0 ? 1 : 0;
  UINTN Zeros = Precision > DigitCount ? Precision - DigitCount : 0;
  BOOLEAN ZeroFill = Field->ZeroFill && !Field->LeftJustify && !Field->HasPrecision && !Grouped;
  if (ZeroFill && Field->Width > SignLength + Zeros + Length) {
    Zeros = Field->Width - SignLength - Length;
  }
  UINTN Total = SignLength + Zeros + Length;
  UINTN Fill = Field->Width > Total ? Field->Width - Total : 0;

  if (!Field->LeftJustify) {
    FormatPutRepeated(Output, ' ', Fill);
  }
  if (Sign != 0) {
    FormatPut(Output, Sign);
  }
  FormatPutRepeated(Output, '0', Zeros);
  FormatPutAsciiRun(Output, Digits + First, Length);
  if (Field->LeftJustify) {
    FormatPutRepeated(Output, ' ', Fill);
  }
}

VOID FormatEmitText(FORMAT_OUTPUT* Output, const FORMAT_FIELD* Field, FORMAT_TEXT Text) {
  UINTN Limit = Field->HasPrecision ? Field->Precision : FORMAT_MAX_SIZE;
  // Right-justifying needs the length, measured no further than the width.
  if (!Field->LeftJustify && Field->Width != 0) {
    UINTN Measure = Limit < Field->Width ? Limit : Field->Width;
    UINTN Length = 0;
    while (Length < Measure && FormatTextAt(Text, Length) != 0) {
      Length++;
    }
    FormatPutRepeated(Output, ' ', Field->Width - Length);
  }
  UINTN Taken = 0;
  while (Taken < Limit && Output->Count < Output->End) {
    CHAR16 Character = FormatTextAt(Text, Taken);
    if (Character == 0) {
      break;
    }
    FormatPut(Output, Character);
    Taken++;
  }
  if (Field->LeftJustify && Field->Width > Taken) {
    FormatPutRepeated(Output, ' ', Field->Width - Taken);
  }
}

VOID FormatEmitCharacter(FORMAT_OUTPUT* Output, const FORMAT_FIELD* Field, CHAR16 Character) {
  UINTN Fill = Field->Width > 1 ? Field->Width - 1 : 0;
  if (!Field->LeftJustify) {
    FormatPutRepeated(Output, ' ', Fill);
  }
  FormatPut(Output, Character);
  if (Field->LeftJustify) {
    FormatPutRepeated(Output, ' ', Fill);
  }
}
