// Byte-level memory operations. Volatile-free plain loops: the compiler may vectorise them, and in
// the target build the compiler's own memcpy and memset calls land here too.
#include "common/base/memory.h"

VOID CopyMem(VOID* Destination, const VOID* Source, UINTN Length) {
  UINT8* To = static_cast<UINT8*>(Destination);
  const UINT8* From = static_cast<const UINT8*>(Source);
  if (To == From || Length == 0) {
    return;
  }
  if (To < From || To >= From + Length) {
    for (UINTN Index = 0; Index < Length; Index++) {
      To[Index] = From[Index];
    }
  } else {
    for (UINTN Index = Length; Index > 0; Index--) {
      To[Index - 1] = From[Index - 1];
    }
  }
}

VOID SetMem(VOID* Buffer, UINTN Length, UINT8 Value) {
  UINT8* Bytes = static_cast<UINT8*>(Buffer);
  for (UINTN Index = 0; Index < Length; Index++) {
    Bytes[Index] = Value;
  }
}

VOID ZeroMem(VOID* Buffer, UINTN Length) {
  SetMem(Buffer, Length, 0);
}

INTN CompareMem(const VOID* Left, const VOID* Right, UINTN Length) {
  const UINT8* A = static_cast<const UINT8*>(Left);
  const UINT8* B = static_cast<const UINT8*>(Right);
  for (UINTN Index = 0; Index < Length; Index++) {
    if (A[Index] != B[Index]) {
      return static_cast<INTN>(A[Index]) - static_cast<INTN>(B[Index]);
    }
  }
  return 0;
}

BOOLEAN CompareGuid(const EFI_GUID* Left, const EFI_GUID* Right) {
  return CompareMem(Left, Right, sizeof(EFI_GUID)) == 0;
}
