// FormatCore: walks a format string, reads one 64-bit argument slot per value and hands each
// conversion to the field layout, never past the writable end.
#include "common/base/memory.h"
#include "common/firmware_services/efi_time.h"
#include "common/format/format_output.h"
#include "common/format/status_text.h"

namespace {

// GUID, time and fall-back status texts are rendered here first: 36 GUID characters and a NUL.
constexpr UINTN FORMAT_SCRATCH_SIZE = 38;

struct FORMAT_STATE {
  FORMAT_TEXT Format;
  FORMAT_OUTPUT Output;
  va_list* Arguments;
};

UINT64 NextArgument(FORMAT_STATE* State) {
  return va_arg(*State->Arguments, UINT64);
}

// An integer argument: 32 bits of its slot unless "l" or "L" was given.
UINT64 NextInteger(FORMAT_STATE* State, const FORMAT_FIELD* Field) {
  UINT64 Value = NextArgument(State);
  return Field->Long ? Value : static_cast<UINT32>(Value);
}

// Widths and precisions stop growing at the size limit; no field can be wider than a buffer.
UINTN ClampField(UINT64 Value) {
  return Value < FORMAT_MAX_SIZE ? Value : FORMAT_MAX_SIZE;
}

// Reads a width or precision (digits or "*") at Index and returns the index after it.
UINTN ReadFieldNumber(FORMAT_STATE* State, UINTN Index, UINTN* Value) {
  FORMAT_TEXT Format = State->Format;
  if (FormatTextAt(Format, Index) == '*') {
    *Value = ClampField(static_cast<UINT32>(NextArgument(State)));
    return Index + 1;
  }
  UINT64 Number = 0;
  for (CHAR16 Digit = FormatTextAt(Format, Index); Digit >= '0' && Digit <= '9';
       Digit = FormatTextAt(Format, ++Index)) {
    Number = ClampField(Number * 10 + (Digit - '0'));
  }
  *Value = Number;
  return Index;
}

CHAR16 SignOf(const FORMAT_FIELD* Field, BOOLEAN Negative, BOOLEAN PlusApplies) {
  if (Negative) {
    return '-';
  }
  if (Field->Plus) {
    return PlusApplies ? '+' : 0;
  }
  return Field->Space ? ' ' : 0;
}

VOID EmitAscii(FORMAT_STATE* State, const FORMAT_FIELD* Field, const CHAR8* Text) {
  FormatEmitText(&State->Output, Field, {reinterpret_cast<const UINT8*>(Text), FALSE});
}

// A line feed (from Character) becomes "\r\n" and takes a carriage return after it along; a
// carriage return does the same with a following line feed, or stays alone.
UINTN EmitLineEnd(FORMAT_STATE* State, CHAR16 Character, UINTN Index) {
  FORMAT_TEXT Format = State->Format;
  CHAR16 Partner = Character == '\n' ? '\r' : '\n';
  BOOLEAN Paired = FormatTextAt(Format, Index) == Partner;
  if (Character == '\n' || Paired) {
    FormatPut(&State->Output, '\r');
    FormatPut(&State->Output, '\n');
  } else {
    FormatPut(&State->Output, '\r');
  }
  return Paired ? Index + 1 : Index;
}

VOID EmitGuid(FORMAT_STATE* State, const FORMAT_FIELD* Field, const VOID* Pointer) {
  if (Pointer == nullptr) {
    EmitAscii(State, Field, "<null guid>");
    return;
  }
  EFI_GUID Guid;
  CopyMem(&Guid, Pointer, sizeof(Guid));
  CHAR8 Scratch[FORMAT_SCRATCH_SIZE];
  FormatAscii(Scratch, sizeof(Scratch), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
              Guid.Data1, Guid.Data2, Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2],
              Guid.Data4[3], Guid.Data4[4], Guid.Data4[5], Guid.Data4[6], Guid.Data4[7]);
  EmitAscii(State, Field, Scratch);
}

VOID EmitTime(FORMAT_STATE* State, const FORMAT_FIELD* Field, const VOID* Pointer) {
  if (Pointer == nullptr) {
    EmitAscii(State, Field, "<null time>");
    return;
  }
  EFI_TIME Time;
  CopyMem(&Time, Pointer, sizeof(Time));
  CHAR8 Scratch[FORMAT_SCRATCH_SIZE];
  FormatAscii(Scratch, sizeof(Scratch), "%02d/%02d/%04d  %02d:%02d", Time.Month, Time.Day,
              Time.Year, Time.Hour, Time.Minute);
  EmitAscii(State, Field, Scratch);
}

VOID EmitStatus(FORMAT_STATE* State, const FORMAT_FIELD* Field, EFI_STATUS Status) {
  const CHAR8* Text = StatusText(Status);
  if (Text != nullptr) {
    EmitAscii(State, Field, Text);
    return;
  }
  CHAR8 Scratch[FORMAT_SCRATCH_SIZE];
  FormatAscii(Scratch, sizeof(Scratch), "%08X", static_cast<UINT32>(Status));
  EmitAscii(State, Field, Scratch);
}

VOID EmitText(FORMAT_STATE* State, const FORMAT_FIELD* Field, UINT64 Pointer, BOOLEAN Ucs2) {
  if (Pointer == 0) {
    EmitAscii(State, Field, "<null string>");
    return;
  }
  FormatEmitText(&State->Output, Field, {reinterpret_cast<const UINT8*>(Pointer), Ucs2});
}

// Reads one conversion after its "%" at Index, writes it and returns the index after it.
UINTN EmitConversion(FORMAT_STATE* State, UINTN Index) {
  FORMAT_TEXT Format = State->Format;
  FORMAT_FIELD Field = {};
  for (;; Index++) {
    // Every flag lies between " " and "0"; most conversions have none.
    CHAR16 Flag = FormatTextAt(Format, Index);
    if (Flag < ' ' || Flag > '0') {
      break;
    }
    if (Flag == '-') {
      Field.LeftJustify = TRUE;
    } else if (Flag == '+') {
      Field.Plus = TRUE;
    } else if (Flag == ' ') {
      Field.Space = TRUE;
    } else if (Flag == '0') {
      Field.ZeroFill = TRUE;
    } else if (Flag == ',') {
      Field.Thousands = TRUE;
    } else {
      break;
    }
  }
  Index = ReadFieldNumber(State, Index, &Field.Width);
  if (FormatTextAt(Format, Index) == '.') {
    Field.HasPrecision = TRUE;
    Index = ReadFieldNumber(State, Index + 1, &Field.Precision);
  }
  for (CHAR16 Length = FormatTextAt(Format, Index); Length == 'l' || Length == 'L';
       Length = FormatTextAt(Format, ++Index)) {
    Field.Long = TRUE;
  }

  CHAR16 Conversion = FormatTextAt(Format, Index);
  if (Conversion == 0) {
    return Index; // the format ends inside the conversion
  }
  Index++;
  FORMAT_OUTPUT* Output = &State->Output;
  switch (Conversion) {
  case 'd': {
    UINT64 Value = NextArgument(State);
    INT64 Signed = Field.Long ? static_cast<INT64>(Value) : static_cast<INT32>(Value);
    UINT64 Magnitude = Signed < 0 ? 0 - static_cast<UINT64>(Signed) : static_cast<UINT64>(Signed);
    FormatEmitNumber(Output, &Field, Magnitude, SignOf(&Field, Signed < 0, TRUE), 10);
    break;
  }
  case 'u':
    FormatEmitNumber(Output, &Field, NextInteger(State, &Field), SignOf(&Field, FALSE, FALSE), 10);
    break;
  case 'X':
    Field.ZeroFill = TRUE;
    [[fallthrough]];
  case 'x':
    FormatEmitNumber(Output, &Field, NextInteger(State, &Field), SignOf(&Field, FALSE, TRUE), 16);
    break;
  case 'p':
    Field.ZeroFill = TRUE;
    FormatEmitNumber(Output, &Field, NextArgument(State), 0, 16);
    break;
  case 's':
  case 'S':
    EmitText(State, &Field, NextArgument(State), TRUE);
    break;
  case 'a':
    EmitText(State, &Field, NextArgument(State), FALSE);
    break;
  case 'c':
    FormatEmitCharacter(Output, &Field, static_cast<CHAR16>(NextArgument(State)));
    break;
  case 'g':
    EmitGuid(State, &Field, reinterpret_cast<const VOID*>(NextArgument(State)));
    break;
  case 't':
    EmitTime(State, &Field, reinterpret_cast<const VOID*>(NextArgument(State)));
    break;
  case 'r':
    EmitStatus(State, &Field, NextArgument(State));
    break;
  case '\n':
    return EmitLineEnd(State, Conversion, Index);
  default:
    FormatPut(Output, Conversion);
    break;
  }
  return Index;
}

// Count never passes End, one below the size, so the NUL always lands inside the buffer.
VOID Terminate(FORMAT_OUTPUT* Output) {
  if (Output->Ucs2) {
    static_cast<CHAR16*>(Output->Buffer)[Output->Count] = 0;
  } else {
    static_cast<CHAR8*>(Output->Buffer)[Output->Count] = 0;
  }
}

// The format's length, or FORMAT_MAX_SIZE + 1 when it is longer than the limit.
UINTN FormatLength(FORMAT_TEXT Format) {
  UINTN Length = 0;
  if (Format.Ucs2) {
    while (Length <= FORMAT_MAX_SIZE && (Format.Data[2 * Length] | Format.Data[2 * Length + 1])) {
      Length++;
    }
  } else {
    while (Length <= FORMAT_MAX_SIZE && Format.Data[Length] != 0) {
      Length++;
    }
  }
  return Length;
}

} // namespace

UINTN FormatList(VOID* Buffer, UINTN Size, FORMAT_MODE Mode, const VOID* Format,
                 va_list* Arguments) {
  BOOLEAN CountOnly = (Mode & FORMAT_MODE_COUNT_ONLY) != 0;
  if (Format == nullptr || Size > FORMAT_MAX_SIZE ||
      (!CountOnly && (Buffer == nullptr || Size == 0))) {
    return 0;
  }
  FORMAT_STATE State;
  State.Format = {static_cast<const UINT8*>(Format), (Mode & FORMAT_MODE_UCS2_FORMAT) != 0};
  if (FormatLength(State.Format) > FORMAT_MAX_SIZE) {
    return 0;
  }
  // The last character of the buffer is kept for the NUL.
  State.Output.Buffer = CountOnly ? nullptr : Buffer;
  State.Output.Count = 0;
  State.Output.End = (CountOnly ? FORMAT_MAX_SIZE : Size) - 1;
  State.Output.Ucs2 = (Mode & FORMAT_MODE_UCS2_OUTPUT) != 0;
  State.Arguments = Arguments;

  FORMAT_TEXT Walk = State.Format;
  UINTN Index = 0;
  while (State.Output.Count < State.Output.End) {
    CHAR16 Character = FormatTextAt(Walk, Index);
    if (Character == 0) {
      break;
    }
    Index++;
    if (Character == '%') {
      Index = EmitConversion(&State, Index);
    } else if (Character == '\n' || Character == '\r') {
      Index = EmitLineEnd(&State, Character, Index);
    } else {
      FormatPut(&State.Output, Character);
    }
  }

  if (!CountOnly) {
    Terminate(&State.Output);
  }
  return State.Output.Count;
}

UINTN FormatCore(VOID* Buffer, UINTN Size, FORMAT_MODE Mode, const VOID* Format,
                 va_list Arguments) {
  va_list Copy;
  va_copy(Copy, Arguments);
  UINTN Count = FormatList(Buffer, Size, Mode, Format, &Copy);
  va_end(Copy);
  return Count;
}
