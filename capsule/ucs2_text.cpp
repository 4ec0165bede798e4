// Bounded UCS-2 lengths.
#include "capsule/ucs2_text.h"

// Tests the bound before each character, so Text[MaxCharacters] is never read; null gives 0.
UINTN Ucs2LengthBounded(const CHAR16* Text, UINTN MaxCharacters) {
  if (Text == nullptr) {
    return 0;
  }
  UINTN Length = 0;
  while (Length < MaxCharacters && Text[Length] != 0) {
    Length++;
  }
  return Length;
}
