// Console output of the companion: one UCS-2 line built from ASCII text and numbers, and the
// pass/fail tally whose summary line the stock-firmware test reads from the serial log.
#pragma once

#include "common/firmware_services/efi_types.h"

inline constexpr UINTN CONSOLE_LINE_CHARS = 400;

struct CONSOLE_LINE {
  CHAR16 Text[CONSOLE_LINE_CHARS];
  UINTN Length;
  BOOLEAN Cut; // text was left out for want of room; the printed line says so
};

// Starts a line; every printed line opens with "companion: " so the test can find it.
VOID LineStart(CONSOLE_LINE* Line);
VOID LineAscii(CONSOLE_LINE* Line, const CHAR8* Text);
// Hexadecimal with a 0x prefix and at least Digits digits.
VOID LineHex(CONSOLE_LINE* Line, UINT64 Value, UINTN Digits);
VOID LineDecimal(CONSOLE_LINE* Line, UINT64 Value);
// UCS-2 text up to its NUL, at most MaxChars characters.
VOID LineUcs2(CONSOLE_LINE* Line, const CHAR16* Text, UINTN MaxChars);
// A GUID in its registry form, 8-4-4-4-12 upper-case hexadecimal digits.
VOID LineGuid(CONSOLE_LINE* Line, const EFI_GUID* Guid);
// Prints the line with its prefix and a line end on the firmware's console; a line that ran out
// of room ends in " [line cut]", so a reader never takes part of a line for all of it.
VOID LinePrint(const CONSOLE_LINE* Line);
VOID PrintAscii(const CHAR8* Text);
// From here on, lines go straight to the first serial port (COM1): after ExitBootServices the
// firmware's console is gone, while the test still reads the serial log.
VOID UseSerialPortConsole();

// Prints "pass <Name>" or "FAIL <Name>" with the detail line's text after it, and counts it.
VOID ReportCheck(BOOLEAN Passed, const CHAR8* Name, const CONSOLE_LINE* Detail);
// "<passed> passed, <failed> failed"; returns EFI_SUCCESS when nothing failed.
EFI_STATUS ReportSummary();
