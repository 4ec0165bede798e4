// CopyAsciiBounded: an 8-bit string copy that checks room and overlap before it writes a byte.
#include "common/base/memory.h"
#include "common/format/format.h"

EFI_STATUS CopyAsciiBounded(CHAR8* Destination, UINTN DestinationSize, const CHAR8* Source) {
  if (Destination == nullptr || Source == nullptr || DestinationSize == 0 ||
      DestinationSize > FORMAT_MAX_SIZE) {
    return EFI_INVALID_PARAMETER;
  }
  // Measured no further than the destination could hold.
  UINTN Length = 0;
  while (Length < DestinationSize && Source[Length] != 0) {
    Length++;
  }
  if (Length >= DestinationSize) {
    return EFI_BUFFER_TOO_SMALL;
  }
  // The destination range and the source with its NUL overlap when either starts inside the
  // other; the differences cannot overflow.
  UINTN To = reinterpret_cast<UINTN>(Destination);
  UINTN From = reinterpret_cast<UINTN>(Source);
  if ((To >= From && To - From <= Length) || (From >= To && From - To < DestinationSize)) {
    return EFI_ACCESS_DENIED;
  }
  CopyMem(Destination, Source, Length + 1);
  return EFI_SUCCESS;
}
