// Name comparison of directory entries: case-blind, space-padded, base before extension.
#include "capsule/dir_entry_order.h"

#include "capsule/ucs2_text.h"

// Longest name compared; directory entries are far shorter.
static constexpr UINTN MAX_NAME_CHARACTERS = 0x10000;

// Folds a to z and the Latin-1 letters by subtracting 0x20, so 0xE9 becomes 0xC9. 0xF7, the
// division sign, is no letter and stays.
static CHAR16 UpperCase(CHAR16 C) {
  if ((C >= u'a' && C <= u'z') || (C >= 0x00E0 && C <= 0x00FE && C != 0x00F7)) {
    return static_cast<CHAR16>(C - 0x20);
  }
  return C;
}

// Padding makes "AB" equal to "ab " and puts it before "AB1", as a space (0x20) is below "1"
// (0x31).
INTN CompareNamesNoCase(const CHAR16* X, UINTN XLength, const CHAR16* Y, UINTN YLength) {
  UINTN Length = XLength > YLength ? XLength : YLength;
  for (UINTN I = 0; I < Length; I++) {
    CHAR16 A = UpperCase(I < XLength ? X[I] : u' ');
    CHAR16 B = UpperCase(I < YLength ? Y[I] : u' ');
    if (A != B) {
      return static_cast<INTN>(A) - static_cast<INTN>(B);
    }
  }
  return 0;
}

// Position of the extension dot: the last "." other than the first character; Length if none.
static UINTN ExtensionDot(const CHAR16* Name, UINTN Length) {
  // Stopping above 1 leaves the first character out: "a.b.c" gives 3, while ".cap" gives its
  // length, 4.
  for (UINTN I = Length; I > 1; I--) {
    if (Name[I - 1] == u'.') {
      return I - 1;
    }
  }
  return Length;
}

INTN CompareFileNames(const CHAR16* X, const CHAR16* Y) {
  UINTN XLength = Ucs2LengthBounded(X, MAX_NAME_CHARACTERS);
  UINTN YLength = Ucs2LengthBounded(Y, MAX_NAME_CHARACTERS);
  UINTN XDot = ExtensionDot(X, XLength);
  UINTN YDot = ExtensionDot(Y, YLength);
  BOOLEAN XHas = XDot < XLength;
  BOOLEAN YHas = YDot < YLength;
  if (!XHas && !YHas) {
    return CompareNamesNoCase(X, XLength, Y, YLength);
  }
  if (!XHas) {
    // a name without extension goes before the same name with one
    return CompareNamesNoCase(X, XLength, Y, YDot) <= 0 ? -1 : 1;
  }
  if (!YHas) {
    // An equal base gives 1, mirroring the case above, so swapping the arguments flips the sign:
    // "a.cap" against "a" is 1.
    return CompareNamesNoCase(X, XDot, Y, YLength) < 0 ? -1 : 1;
  }
  INTN Result = CompareNamesNoCase(X, XDot, Y, YDot);
  if (Result != 0) {
    return Result;
  }
  // Reached only with equal bases; both dots are skipped, so "upd.bin" goes before "UPD.CAP".
  return CompareNamesNoCase(X + XDot + 1, XLength - XDot - 1, Y + YDot + 1, YLength - YDot - 1);
}

static BOOLEAN IsParentEntry(const EFI_FILE_INFO* Entry) {
  return Entry->FileName[0] == u'.' && Entry->FileName[1] == u'.' && Entry->FileName[2] == 0;
}

INTN CompareDirEntries(const EFI_FILE_INFO* A, const EFI_FILE_INFO* B) {
  // Tested ahead of attributes and names, because a directory called "!a" would otherwise precede
  // "..".
  if (IsParentEntry(A)) {
    return -1;
  }
  if (IsParentEntry(B)) {
    return 1;
  }
  BOOLEAN ADirectory = (A->Attribute & EFI_FILE_DIRECTORY) != 0;
  BOOLEAN BDirectory = (B->Attribute & EFI_FILE_DIRECTORY) != 0;
  if (ADirectory && !BDirectory) {
    return -1;
  }
  if (BDirectory && !ADirectory) {
    return 1;
  }
  return CompareFileNames(A->FileName, B->FileName);
}
