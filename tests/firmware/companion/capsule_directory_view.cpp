// Reads \EFI\UpdateCapsule entry by entry through the firmware's file protocol and prints it.
#include "tests/firmware/companion/capsule_directory_view.h"

#include "tests/firmware/companion/console_line.h"

namespace {

constexpr UINTN kMaxNameChars = 255;
// The array size counts the terminating NUL, so one character comes off: \EFI\UpdateCapsule is 38
// bytes, 38 / 2 - 1 = 18 characters.
constexpr UINTN kDirectoryChars = sizeof(CAPSULE_DIRECTORY) / sizeof(CHAR16) - 1;

} // namespace

EFI_STATUS ShowCapsuleDirectory(EFI_FILE_PROTOCOL* Root) {
  EFI_FILE_PROTOCOL* Directory = nullptr;
  EFI_STATUS Status = Root->Open(Root, &Directory, CAPSULE_DIRECTORY, EFI_FILE_MODE_READ, 0);
  // Aligned for the 64-bit fields of EFI_FILE_INFO, with room for a 255-character name, its NUL
  // and one spare character.
  alignas(8) UINT8 Entry[SIZE_OF_EFI_FILE_INFO + 2 * (kMaxNameChars + 2)];
  while (!EFI_ERROR(Status)) {
    // Read overwrites Size with the bytes it returned, so it is set again for each entry. The
    // CHAR16 held back keeps the two terminator bytes below inside the buffer.
    UINTN Size = sizeof(Entry) - sizeof(CHAR16);
    Status = Directory->Read(Directory, &Size, Entry);
    // A successful read of zero bytes marks the end of a directory, so a complete listing leaves
    // with EFI_SUCCESS.
    if (EFI_ERROR(Status) || Size == 0) {
      break;
    }
    Entry[Size] = 0;
    Entry[Size + 1] = 0;
    const auto* Info = reinterpret_cast<const EFI_FILE_INFO*>(Entry);
    CONSOLE_LINE Line;
    LineStart(&Line);
    LineAscii(&Line, "listing: '");
    LineUcs2(&Line, Info->FileName, kMaxNameChars);
    LineAscii(&Line, "' attributes ");
    LineHex(&Line, Info->Attribute, 2);
    LineAscii(&Line, " size ");
    LineDecimal(&Line, Info->FileSize);
    LinePrint(&Line);
  }
  if (Directory != nullptr) {
    Directory->Close(Directory);
  }
  return Status;
}

EFI_STATUS OpenCapsuleFile(EFI_FILE_PROTOCOL* Root, const CHAR16* Name, UINTN Length,
                           UINT64 OpenMode) {
  // Directory, backslash, name and NUL: 18 + 1 + 255 + 1 = 275 characters, which is why a longer
  // Length is refused before anything is copied.
  CHAR16 Path[kDirectoryChars + 1 + kMaxNameChars + 1];
  if (Length > kMaxNameChars) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN At = 0;
  for (; At < kDirectoryChars; At++) {
    Path[At] = CAPSULE_DIRECTORY[At];
  }
  Path[At++] = u'\\';
  for (UINTN Index = 0; Index < Length; Index++) {
    Path[At++] = Name[Index];
  }
  Path[At] = 0;
  EFI_FILE_PROTOCOL* File = nullptr;
  EFI_STATUS Status = Root->Open(Root, &File, Path, OpenMode, 0);
  if (!EFI_ERROR(Status)) {
    File->Close(File);
  }
  return Status;
}
