// Comparison and printing of typed ranges for the cache tests' expectations.
#pragma once

#include <ostream>

#include "board/cache/mtrr_image.h"

inline bool operator==(const TypedRange& A, const TypedRange& B) {
  return A.base == B.base && A.length == B.length && A.type == B.type;
}
inline void PrintTo(const TypedRange& R, std::ostream* Os) {
  *Os << "[0x" << std::hex << R.base << ", +0x" << R.length << ") type " << std::dec << R.type;
}
