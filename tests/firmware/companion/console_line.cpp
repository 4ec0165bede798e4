// Console lines and the check tally of the companion.
#include "tests/firmware/companion/console_line.h"

#include "common/firmware_services/services.h"
#include "common/hardware/hardware.h"

namespace {

UINTN mPassed = 0;
UINTN mFailed = 0;
BOOLEAN mSerialPort = FALSE;

// COM1 as the firmware left it set up: the transmit register, and the line status register
// whose bit 5 says the transmitter can take a byte.
constexpr UINT16 kSerialData = 0x3F8;
constexpr UINT16 kSerialLineStatus = 0x3FD;
constexpr UINT8 kTransmitterEmpty = 0x20;
constexpr UINTN kTransmitPolls = 100000;

VOID SerialText(const CHAR16* Text) {
  for (; *Text != 0; Text++) {
    for (UINTN Poll = 0;
         Poll < kTransmitPolls && (IoRead8(kSerialLineStatus) & kTransmitterEmpty) == 0; Poll++) {
    }
    IoWrite8(kSerialData, static_cast<UINT8>(*Text < 0x80 ? *Text : '?'));
  }
}

VOID Output(const CHAR16* Text) {
  if (mSerialPort) {
    SerialText(Text);
  } else {
    gST->ConOut->OutputString(gST->ConOut, Text);
  }
}

VOID LineChar(CONSOLE_LINE* Line, CHAR16 Char) {
  if (Line->Length + 1 < CONSOLE_LINE_CHARS) {
    Line->Text[Line->Length++] = Char;
  } else {
    Line->Cut = TRUE;
  }
  Line->Text[Line->Length] = 0;
}

VOID OutputAscii(const CHAR8* Text) {
  CONSOLE_LINE Line;
  LineStart(&Line);
  LineAscii(&Line, Text);
  Output(Line.Text);
}

} // namespace

VOID LineStart(CONSOLE_LINE* Line) {
  Line->Length = 0;
  Line->Cut = FALSE;
  Line->Text[0] = 0;
}

VOID LineAscii(CONSOLE_LINE* Line, const CHAR8* Text) {
  for (; *Text != 0; Text++) {
    // Going through UINT8 keeps a character above 0x7F from being sign-extended.
    LineChar(Line, static_cast<CHAR16>(static_cast<UINT8>(*Text)));
  }
}

// Digits is a minimum width, not a limit: with 2, the value 0x5 prints as 0x05 and 0x1234 prints
// in full. Widths above 16 are cut to 16.
VOID LineHex(CONSOLE_LINE* Line, UINT64 Value, UINTN Digits) {
  LineAscii(Line, "0x");
  UINTN Count = 1;
  // Stopping at 16 also keeps the shift below 64 bits, beyond which it would be undefined.
  while (Count < 16 && (Value >> (4 * Count)) != 0) {
    Count++;
  }
  if (Digits > Count) {
    Count = Digits > 16 ? 16 : Digits;
  }
  for (UINTN Index = Count; Index > 0; Index--) {
    LineChar(Line, static_cast<CHAR16>("0123456789ABCDEF"[(Value >> (4 * (Index - 1))) & 0xF]));
  }
}

VOID LineDecimal(CONSOLE_LINE* Line, UINT64 Value) {
  // The largest 64-bit value has 20 decimal digits. They come out lowest first and are then
  // written backwards; the do-while gives zero its one digit.
  CHAR8 Digits[21];
  UINTN Count = 0;
  do {
    Digits[Count++] = static_cast<CHAR8>('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  while (Count > 0) {
    LineChar(Line, static_cast<CHAR16>(Digits[--Count]));
  }
}

VOID LineUcs2(CONSOLE_LINE* Line, const CHAR16* Text, UINTN MaxChars) {
  // The count is tested before the character, so text without a NUL can be passed with its length.
  for (UINTN Index = 0; Index < MaxChars && Text[Index] != 0; Index++) {
    LineChar(Line, Text[Index]);
  }
}

VOID LineGuid(CONSOLE_LINE* Line, const EFI_GUID* Guid) {
  // Fixed width without a 0x prefix, which LineHex would add.
  auto Digits = [&](UINT64 Value, UINTN Count) {
    for (UINTN Index = Count; Index > 0; Index--) {
      LineChar(Line, static_cast<CHAR16>("0123456789ABCDEF"[(Value >> (4 * (Index - 1))) & 0xF]));
    }
  };
  Digits(Guid->Data1, 8);
  LineChar(Line, u'-');
  Digits(Guid->Data2, 4);
  LineChar(Line, u'-');
  Digits(Guid->Data3, 4);
  LineChar(Line, u'-');
  for (UINTN Index = 0; Index < 8; Index++) {
    // The dash after the second byte splits Data4 into 4 and 12 digits, giving the usual
    // 8-4-4-4-12 form.
    if (Index == 2) {
      LineChar(Line, u'-');
    }
    Digits(Guid->Data4[Index], 2);
  }
}

VOID LinePrint(const CONSOLE_LINE* Line) {
  OutputAscii("companion: ");
  Output(Line->Text);
  if (Line->Cut) {
    OutputAscii(" [line cut]");
  }
  OutputAscii("\r\n");
}

VOID UseSerialPortConsole() {
  mSerialPort = TRUE;
}

VOID PrintAscii(const CHAR8* Text) {
  CONSOLE_LINE Line;
  LineStart(&Line);
  LineAscii(&Line, Text);
  LinePrint(&Line);
}

VOID ReportCheck(BOOLEAN Passed, const CHAR8* Name, const CONSOLE_LINE* Detail) {
  CONSOLE_LINE Line;
  LineStart(&Line);
  LineAscii(&Line, Passed ? "pass " : "FAIL ");
  LineAscii(&Line, Name);
  if (Detail != nullptr && Detail->Length != 0) {
    LineAscii(&Line, ": ");
    for (UINTN Index = 0; Index < Detail->Length; Index++) {
      LineChar(&Line, Detail->Text[Index]);
    }
    Line.Cut = Line.Cut || Detail->Cut;
  }
  LinePrint(&Line);
  if (Passed) {
    mPassed++;
  } else {
    mFailed++;
  }
}

EFI_STATUS ReportSummary() {
  CONSOLE_LINE Line;
  LineStart(&Line);
  LineDecimal(&Line, mPassed);
  LineAscii(&Line, " passed, ");
  LineDecimal(&Line, mFailed);
  LineAscii(&Line, " failed");
  LinePrint(&Line);
  // A run in which no check was reported also counts as success.
  return mFailed == 0 ? EFI_SUCCESS : EFI_ABORTED;
}
