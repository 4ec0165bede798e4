// The companion application's entry: splits the shell's command line into words and runs the
// first word that names a command, with the words after it as its arguments.
#include "common/firmware_services/image_entry.h"
#include "common/firmware_services/protocols/loaded_image.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/companion/companion_command.h"
#include "tests/firmware/companion/console_line.h"

namespace {

// Matches the whole word, since words carry a length and no NUL. For Text "run", the word "ru"
// fails on the length test inside the loop and "running" fails at the end, where 3 is not 7.
BOOLEAN WordIs(const CHAR16* Word, UINTN Length, const CHAR16* Text) {
  UINTN Index = 0;
  for (; Text[Index] != 0; Index++) {
    if (Index >= Length || Word[Index] != Text[Index]) {
      return FALSE;
    }
  }
  return Index == Length;
}

// Splits the load options at spaces; the shell may or may not pass the program's own name first.
VOID SplitOptions(EFI_HANDLE ImageHandle, COMPANION_ARGUMENTS* Words) {
  // Set first, so that both early exits leave a valid, empty list.
  Words->Count = 0;
  EFI_LOADED_IMAGE_PROTOCOL* Image = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(ImageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                    reinterpret_cast<VOID**>(&Image))) ||
      Image->LoadOptions == nullptr) {
    return;
  }
  const auto* Options = static_cast<const CHAR16*>(Image->LoadOptions);
  // LoadOptionsSize is in bytes; the options need not end in a NUL, so each loop below tests this
  // bound before reading a character.
  UINTN Chars = Image->LoadOptionsSize / sizeof(CHAR16);
  UINTN Index = 0;
  // Words beyond the eighth are dropped without a message. The limit includes the program's name
  // and the command: "companion.efi capsule-check 3" leaves room for five file names.
  while (Index < Chars && Options[Index] != 0 && Words->Count < COMPANION_MAX_ARGUMENTS) {
    if (Options[Index] == u' ') {
      Index++;
      continue;
    }
    UINTN Start = Index;
    while (Index < Chars && Options[Index] != 0 && Options[Index] != u' ') {
      Index++;
    }
    // Only a pointer and a length are stored, so the words stay valid only while the image's load
    // options do.
    Words->Word[Words->Count] = Options + Start;
    Words->Length[Words->Count] = Index - Start;
    Words->Count++;
  }
}

} // namespace

BOOLEAN ArgumentIs(const COMPANION_ARGUMENTS* Arguments, UINTN Index, const CHAR16* Text) {
  return Index < Arguments->Count && WordIs(Arguments->Word[Index], Arguments->Length[Index], Text);
}

BOOLEAN ArgumentNumber(const COMPANION_ARGUMENTS* Arguments, UINTN Index, UINT64* Value) {
  if (Index >= Arguments->Count || Arguments->Length[Index] == 0) {
    return FALSE;
  }
  const CHAR16* Word = Arguments->Word[Index];
  UINTN Length = Arguments->Length[Index];
  UINTN Base = 10;
  UINTN Start = 0;
  // The prefix needs at least one digit after it. A bare "0x" stays decimal and is then rejected
  // at the x.
  if (Length > 2 && Word[0] == u'0' && (Word[1] == u'x' || Word[1] == u'X')) {
    Base = 16;
    Start = 2;
  }
  // Gathered locally so that *Value is left untouched when the word turns out not to be a number.
  UINT64 Result = 0;
  for (UINTN Position = Start; Position < Length; Position++) {
    CHAR16 Char = Word[Position];
    UINT64 Digit;
    if (Char >= u'0' && Char <= u'9') {
      Digit = Char - u'0';
    } else if (Base == 16 && Char >= u'a' && Char <= u'f') {
      Digit = Char - u'a' + 10;
    } else if (Base == 16 && Char >= u'A' && Char <= u'F') {
      Digit = Char - u'A' + 10;
    } else {
      return FALSE;
    }
    // Tests for overflow before multiplying. In decimal, 1844674407370955161 may still take the
    // digit 5, giving the largest 64-bit value, while a 6 lowers the limit by one and is refused.
    if (Result > (~0ULL - Digit) / Base) {
      return FALSE;
    }
    Result = Result * Base + Digit;
  }
  *Value = Result;
  return TRUE;
}

EFI_STATUS EFIAPI CompanionEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  // Must come first: SplitOptions already uses gBS, and console output uses gST.
  StoreServicePointers(ImageHandle, SystemTable);
  COMPANION_ARGUMENTS Words;
  SplitOptions(ImageHandle, &Words);
  // Trying each word in turn skips a leading program name. The first match wins, so a later
  // argument that equals a command name stays an argument.
  for (UINTN First = 0; First < Words.Count; First++) {
    for (UINTN Index = 0; Index < gCompanionCommandCount; Index++) {
      const COMPANION_COMMAND* Command = &gCompanionCommands[Index];
      if (WordIs(Words.Word[First], Words.Length[First], Command->Name)) {
        COMPANION_ARGUMENTS Rest;
        // With the words companion.efi, capsule-check and 2, the match is at First = 1 and 3 - 1 -
        // 1 = 1 argument remains.
        Rest.Count = Words.Count - First - 1;
        for (UINTN Word = 0; Word < Rest.Count; Word++) {
          Rest.Word[Word] = Words.Word[First + 1 + Word];
          Rest.Length[Word] = Words.Length[First + 1 + Word];
        }
        return Command->Run(ImageHandle, &Rest);
      }
    }
  }
  CONSOLE_LINE Line;
  LineStart(&Line);
  LineAscii(&Line, "usage: companion.efi <command>; commands:");
  for (UINTN Index = 0; Index < gCompanionCommandCount; Index++) {
    LineAscii(&Line, " ");
    for (const CHAR16* Char = gCompanionCommands[Index].Name; *Char != 0; Char++) {
      // Names are CHAR16 but LineAscii takes CHAR8 strings, so each character goes through a
      // one-character string. The cast keeps the low byte, so names must be ASCII.
      CHAR8 Ascii[2] = {static_cast<CHAR8>(*Char), 0};
      LineAscii(&Line, Ascii);
    }
  }
  LinePrint(&Line);
  return EFI_INVALID_PARAMETER;
}

EFI_DRIVER_ENTRY_POINT(CompanionEntry)
