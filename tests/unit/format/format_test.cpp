// The formatting engine through its three front ends and FormatCore: one table of formats run
// through every front end, then the limits, count-only mode and argument handling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/firmware_services/efi_time.h"
#include "common/format/format.h"

namespace {

constexpr UINTN kDefaultSize = 64; // characters

struct FormatCase {
  const char* Format;
  UINT64 Args[4];
  const char* Expected;
  UINTN Size = kDefaultSize; // characters, for every front end
};

template <typename T>
UINT64 Ptr(const T* Pointer) {
  return reinterpret_cast<UINT64>(Pointer);
}

// An int whose slot carries garbage in the upper half, as a register-passed int may.
constexpr UINT64 Int32(INT32 Value) {
  return 0xDEAD0000'00000000ULL | static_cast<UINT32>(Value);
}

std::u16string Widen(const std::string& Text) {
  std::u16string Wide;
  for (char Character : Text) {
    Wide += static_cast<char16_t>(static_cast<unsigned char>(Character));
  }
  return Wide;
}

// What each front end produced: the text up to the NUL and the returned count.
struct Result {
  std::u16string Text;
  UINTN Count;
};

Result RunUcs2(const FormatCase& Case) {
  std::vector<CHAR16> Buffer(Case.Size + 1, u'#');
  std::u16string Format = Widen(Case.Format);
  UINTN Count = FormatUcs2(Buffer.data(), Case.Size * sizeof(CHAR16), Format.c_str(), Case.Args[0],
                           Case.Args[1], Case.Args[2], Case.Args[3]);
  EXPECT_EQ(Buffer[Case.Size], u'#') << "wrote past the buffer";
  return {Buffer.data(), Count};
}

Result RunUcs2FromAscii(const FormatCase& Case) {
  std::vector<CHAR16> Buffer(Case.Size + 1, u'#');
  UINTN Count = FormatUcs2FromAscii(Buffer.data(), Case.Size * sizeof(CHAR16), Case.Format,
                                    Case.Args[0], Case.Args[1], Case.Args[2], Case.Args[3]);
  EXPECT_EQ(Buffer[Case.Size], u'#') << "wrote past the buffer";
  return {Buffer.data(), Count};
}

Result RunAscii(const FormatCase& Case) {
  std::vector<CHAR8> Buffer(Case.Size + 1, '#');
  UINTN Count = FormatAscii(Buffer.data(), Case.Size, Case.Format, Case.Args[0], Case.Args[1],
                            Case.Args[2], Case.Args[3]);
  EXPECT_EQ(Buffer[Case.Size], '#') << "wrote past the buffer";
  return {Widen(Buffer.data()), Count};
}

const CHAR16 kHwErrRec[] = u"HwErrRec";
const CHAR16 kAb[] = u"ab";
const CHAR16 kTwenty[] = u"ABCDEFGHIJKLMNOPQRST";
const CHAR8 kAbcdef[] = "abcdef";
const CHAR8 kHighByte[] = "\xE9t\xE9";
const EFI_GUID kGuid = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
const EFI_TIME kTime = {2026, 12, 22, 15, 4, 59, 0, 0, 0, 0, 0};
constexpr UINT64 kError = 0x8000000000000000ULL;

TEST(FormatTest, EveryFrontEndGivesTheSameText) {
  const FormatCase Cases[] = {
      // Names built by the drivers.
      {"%s%04X", {Ptr(kHwErrRec), Int32(10)}, "HwErrRec000A"},
      {"Capsule%4X", {Int32(100)}, "Capsule0064"},
      {"Boot%4X", {Int32(0xA)}, "Boot000A"},
      // Hexadecimal: upper-case always; X fills with zeros, x with spaces unless "0".
      {"%4x|%04x|%x|%X", {Int32(100), Int32(100), Int32(255), Int32(0)}, "  64|0064|FF|0"},
      {"%-5X|%5.3X|%.0X|", {Int32(0x64), Int32(0xA), Int32(0)}, "64   |  00A||"},
      {"%lx|%x", {0xFEDCBA9876543210ULL, 0xFEDCBA9876543210ULL}, "FEDCBA9876543210|76543210"},
      {"%p|%+ 18p", {0xFFFF800012345678ULL, 0x1234}, "FFFF800012345678|000000000000001234"},
      // Decimal, signs and the 32-bit reading of a slot without "l".
      {"%d|%u", {Int32(-5), Int32(-5)}, "-5|4294967291"},
      {"%ld|%d", {1ULL << 40, 1ULL << 40}, "1099511627776|0"},
      {"%ld|%d", {0x8000000000000000ULL, Int32(INT32_MIN)}, "-9223372036854775808|-2147483648"},
      {"%lld|%Lu", {1ULL << 32, 0xFFFFFFFFFFFFFFFFULL}, "4294967296|18446744073709551615"},
      {"%+d|% d|%+ d|%+d", {Int32(5), Int32(5), Int32(5), Int32(-5)}, "+5| 5|+5|-5"},
      {"%+u|% u|%+x|% X", {Int32(5), Int32(5), Int32(255), Int32(255)}, "5| 5|+FF| FF"},
      {"%05d|%+05d|% 05d|%-05d|",
       {Int32(-42), Int32(42), Int32(42), Int32(42)},
       "-0042|+0042| 0042|42   |"},
      {"%.3d|%.0d|%5.0d|%08.3d", {Int32(5), Int32(0), Int32(0), Int32(5)}, "005||     |     005"},
      {"%,d|%,d|%,u", {Int32(1234567), Int32(-1234), Int32(0)}, "1,234,567|-1,234|0"},
      {"%0,12d|%,.5d|%,x", {Int32(1234567), Int32(12), Int32(0x12345)}, "   1,234,567|12|12345"},
      {"%,lu", {0xFFFFFFFFFFFFFFFFULL}, "18,446,744,073,709,551,615"},
      {"%*d|%-*d|", {Int32(5), Int32(42), Int32(3), Int32(7)}, "   42|7  |"},
      // Texts, characters and missing pointers.
      {"%5s|%-5S|%.1s|%3.1s", {Ptr(kAb), Ptr(kAb), Ptr(kAb), Ptr(kAb)}, "   ab|ab   |a|  a"},
      {"%.*a|%-8.2a|", {Int32(3), Ptr(kAbcdef), Ptr(kAbcdef)}, "abc|ab      |"},
      {"%a", {Ptr(kHighByte)}, "\xE9t\xE9"},
      {"%c%3c|%-3c|", {Int32(0x41), Int32('b'), Int32('c')}, "A  b|c  |"},
      {"%s|%a|%g|%t", {0, 0, 0, 0}, "<null string>|<null string>|<null guid>|<null time>"},
      // GUID, time and status texts.
      {"%g", {Ptr(&kGuid)}, "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"},
      {"%t", {Ptr(&kTime)}, "12/22/2026  15:04"},
      {"%r|%r|%r", {kError | 14, kError | 29, kError | 40}, "Not Found|Reserved (29)|00000028"},
      {"%r|%r|%r", {0, 5, 6}, "Success|Warning Stale Data|00000006"},
      {"%r|%r|%r", {kError | 1, kError | 33, kError | 34}, "Load Error|Compromised Data|00000022"},
      {"%r|%r", {kError, 0xFFFFFFFFFFFFFFFFULL}, "00000000|FFFFFFFF"},
      {"%-12r|%12r|%.4r", {kError | 3, kError | 40, kError | 9}, "Unsupported |    00000028|Out "},
      // Other characters after "%", and formats that end inside a conversion.
      {"%%|%q|%5q|%", {}, "%|q|q|"},
      {"ab%-5", {}, "ab"},
      {"%l", {}, ""},
      // Line ends.
      {"a\nb|a\n\rb|a\r\nb|a\rb|a%\nb", {}, "a\r\nb|a\r\nb|a\r\nb|a\rb|a\r\nb"},
      {"\n\n|\r\r\n|\n\r\r", {}, "\r\n\r\n|\r\r\n|\r\n\r"},
      // Cut at the end of the buffer: Size - 1 characters and the NUL.
      {"%s", {Ptr(kTwenty)}, "ABCDEFGHIJKLMNO", 16},
      {"%04X", {Int32(0x1234)}, "123", 4},
      {"%10d", {Int32(1)}, "    ", 5},
      {"%g", {Ptr(&kGuid)}, "8BE4DF61-", 10},
      {"ab\ncd", {}, "ab\r", 4},
      {"abc", {}, "", 1},
  };
  for (const FormatCase& Case : Cases) {
    SCOPED_TRACE(std::string("format \"") + Case.Format + "\", size " + std::to_string(Case.Size));
    std::u16string Expected = Widen(Case.Expected);
    for (Result Got : {RunUcs2(Case), RunUcs2FromAscii(Case), RunAscii(Case)}) {
      EXPECT_EQ(Got.Text, Expected);
      EXPECT_EQ(Got.Count, Expected.size());
    }
  }
}

TEST(FormatTest, Ucs2TextKeepsWideCharactersAndAsciiOutputMarksThem) {
  const CHAR16 Smile[] = u"a\u263Ab";
  CHAR16 Wide[8];
  EXPECT_EQ(FormatUcs2(Wide, sizeof(Wide), u"%s", Smile), 3u);
  EXPECT_EQ(std::u16string(Wide), u"a\u263Ab");
  CHAR8 Narrow[8];
  EXPECT_EQ(FormatAscii(Narrow, sizeof(Narrow), "%s", Smile), 3u);
  EXPECT_STREQ(Narrow, "a?b");
}

TEST(FormatTest, ArgumentsMayLieAtAnyAddress) {
  // Device-path nodes hand over texts and GUIDs at odd offsets.
  alignas(8) UINT8 Bytes[32] = {};
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    Bytes[1 + Index] = reinterpret_cast<const UINT8*>(&kGuid)[Index];
  }
  const CHAR16 Text[] = u"Fv";
  std::memcpy(Bytes + 19, Text, sizeof(Text));
  CHAR16 Out[64];
  FormatUcs2(Out, sizeof(Out), u"%g %s", Bytes + 1, Bytes + 19);
  EXPECT_EQ(std::u16string(Out), u"8BE4DF61-93CA-11D2-AA0D-00E098032B8C Fv");
}

TEST(FormatTest, BadInputsGiveNoTextAndWriteNothing) {
  CHAR16 Buffer[8];
  auto Untouched = [&] {
    for (CHAR16 Character : Buffer) {
      if (Character != u'#') {
        return false;
      }
    }
    return true;
  };
  auto Reset = [&] { std::fill(std::begin(Buffer), std::end(Buffer), u'#'); };

  Reset();
  EXPECT_EQ(FormatUcs2(Buffer, 0, u"abc"), 0u);
  EXPECT_EQ(FormatUcs2(Buffer, 1, u"abc"), 0u); // one byte is no character
  EXPECT_EQ(FormatUcs2(nullptr, sizeof(Buffer), u"abc"), 0u);
  EXPECT_EQ(FormatUcs2(Buffer, sizeof(Buffer), nullptr), 0u);
  EXPECT_EQ(FormatUcs2FromAscii(Buffer, sizeof(Buffer), nullptr), 0u);
  // The size limit is in characters: 2,000,002 bytes are one character too many.
  EXPECT_EQ(FormatUcs2(Buffer, 2 * (FORMAT_MAX_SIZE + 1), u"abc"), 0u);
  EXPECT_EQ(FormatAscii(reinterpret_cast<CHAR8*>(Buffer), FORMAT_MAX_SIZE + 1, "abc"), 0u);
  EXPECT_TRUE(Untouched());
  // At the limit the size is taken (the short text needs only 4 characters of it).
  EXPECT_EQ(FormatUcs2(Buffer, 2 * FORMAT_MAX_SIZE + 1, u"abc"), 3u);
  EXPECT_EQ(std::u16string(Buffer), u"abc");

  // An odd byte is dropped: 7 bytes hold 3 characters, the NUL included.
  Reset();
  EXPECT_EQ(FormatUcs2(Buffer, 7, u"abcdef"), 2u);
  EXPECT_EQ(std::u16string(Buffer), u"ab");
  EXPECT_EQ(Buffer[3], u'#');
}

TEST(FormatTest, FormatLengthLimit) {
  std::string Format(FORMAT_MAX_SIZE, 'a');
  std::vector<CHAR8> Buffer(FORMAT_MAX_SIZE, '#');
  EXPECT_EQ(FormatAscii(Buffer.data(), Buffer.size(), Format.c_str()), FORMAT_MAX_SIZE - 1);
  EXPECT_EQ(Buffer.back(), 0);
  Format += 'a';
  Buffer.assign(FORMAT_MAX_SIZE, '#');
  EXPECT_EQ(FormatAscii(Buffer.data(), Buffer.size(), Format.c_str()), 0u);
  EXPECT_EQ(Buffer[0], '#');
}

// Counts with FormatCore, then formats into a buffer of exactly that size, reusing one list.
std::u16string CountThenFormat(UINTN* Counted, const CHAR16* Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  FORMAT_MODE Mode = FORMAT_MODE_UCS2_FORMAT | FORMAT_MODE_UCS2_OUTPUT;
  *Counted = FormatCore(nullptr, 0, Mode | FORMAT_MODE_COUNT_ONLY, Format, Arguments);
  std::vector<CHAR16> Text(*Counted + 2, u'#');
  UINTN Written = FormatCore(Text.data(), *Counted + 1, Mode, Format, Arguments);
  va_end(Arguments);
  EXPECT_EQ(Written, *Counted);
  EXPECT_EQ(Text[*Counted + 1], u'#');
  return Text.data();
}

TEST(FormatTest, CountOnlyMeasuresWhatFormattingWrites) {
  UINTN Counted = 0;
  EXPECT_EQ(CountThenFormat(&Counted, u"Pci(0x%x,0x%x) %g %,d\n", 0x1F, 3, &kGuid, 1234567),
            u"Pci(0x1F,0x3) 8BE4DF61-93CA-11D2-AA0D-00E098032B8C 1,234,567\r\n");
  EXPECT_EQ(Counted, 62u);

  // Nothing is written even when a buffer is given, and the size does not bound the count.
  CHAR8 Buffer[4] = {'#', '#', '#', '#'};
  va_list Unused{};
  EXPECT_EQ(FormatCore(Buffer, 2, FORMAT_MODE_COUNT_ONLY, "abcdef", Unused), 6u);
  EXPECT_EQ(Buffer[0], '#');
  // A width beyond any buffer is counted as a full buffer, and quickly.
  EXPECT_EQ(CountThenFormat(&Counted, u"%*d", 0xFFFFFFFFu, 1).size(), FORMAT_MAX_SIZE - 1);
  EXPECT_EQ(Counted, FORMAT_MAX_SIZE - 1);
}

TEST(FormatTest, CoreTakesEveryWidthCombination) {
  // UCS-2 format into 8-bit output, the one combination no front end uses.
  CHAR8 Buffer[16];
  va_list Unused{};
  EXPECT_EQ(FormatCore(Buffer, sizeof(Buffer), FORMAT_MODE_UCS2_FORMAT, u"a\u263Ab\n", Unused), 5u);
  EXPECT_STREQ(Buffer, "a?b\r\n");
}

} // namespace
