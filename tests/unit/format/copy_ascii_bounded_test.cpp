// CopyAsciiBounded: each status, and that a refused copy leaves the destination as it was.
#include <gtest/gtest.h>

#include <cstring>

#include "common/format/format.h"

namespace {

struct CopyCase {
  const char* Name;
  UINTN Destination; // offset in the arena
  UINTN Size;
  UINTN Source; // offset in the arena, holding "abcd"
  EFI_STATUS Expected;
};

TEST(CopyAsciiBoundedTest, StatusesAndOverlap) {
  // The source "abcd" and its NUL sit at offset 32 of the arena.
  const CopyCase Cases[] = {
      {"fits with room", 0, 16, 32, EFI_SUCCESS},
      {"fits exactly", 0, 5, 32, EFI_SUCCESS},
      {"no room for the NUL", 0, 4, 32, EFI_BUFFER_TOO_SMALL},
      {"size 0", 0, 0, 32, EFI_INVALID_PARAMETER},
      {"size above the limit", 0, FORMAT_MAX_SIZE + 1, 32, EFI_INVALID_PARAMETER},
      {"destination just before the source", 27, 5, 32, EFI_SUCCESS},
      {"destination runs into the source", 28, 5, 32, EFI_ACCESS_DENIED},
      {"destination on the source's NUL", 36, 8, 32, EFI_ACCESS_DENIED},
      {"destination just after the NUL", 37, 8, 32, EFI_SUCCESS},
      {"destination is the source", 32, 8, 32, EFI_ACCESS_DENIED},
  };
  for (const CopyCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    char Arena[64];
    std::memset(Arena, '#', sizeof(Arena));
    std::memcpy(Arena + 32, "abcd", 5);
    char Before[64];
    std::memcpy(Before, Arena, sizeof(Arena));

    EXPECT_EQ(CopyAsciiBounded(Arena + Case.Destination, Case.Size, Arena + Case.Source),
              Case.Expected);
    if (Case.Expected == EFI_SUCCESS) {
      EXPECT_STREQ(Arena + Case.Destination, "abcd");
      EXPECT_EQ(Arena[Case.Destination + 5], Case.Destination + 5 == 32 ? 'a' : '#');
    } else {
      EXPECT_EQ(std::memcmp(Arena, Before, sizeof(Arena)), 0) << "refused copy wrote";
    }
  }
}

TEST(CopyAsciiBoundedTest, MissingPointers) {
  char Buffer[8] = {};
  EXPECT_EQ(CopyAsciiBounded(nullptr, sizeof(Buffer), "a"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(CopyAsciiBounded(Buffer, sizeof(Buffer), nullptr), EFI_INVALID_PARAMETER);
}

} // namespace
