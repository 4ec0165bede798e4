// The formatting engine against the C library's snprintf on the texts the drivers build:
// variable names, GUIDs, status texts and a mixed line.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "common/format/format.h"

namespace {

const EFI_GUID kGuid = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
// The C library has no GUID conversion, so this format takes the GUID as eleven separate integers.
constexpr const char* kGuidFormat = "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X";

// Keeps the compiler from folding a format it can see into something cheaper than a call.
template <typename T>
T* Opaque(T* Pointer) {
  // The compiler must assume that the pointer was changed here, so it no longer knows which text
  // it leads to.
  benchmark::DoNotOptimize(Pointer);
  return Pointer;
}

// The size passed is in bytes, 256 for these 128 characters. Arguments are taken by value, so
// string literals arrive as plain pointers.
template <typename... Args>
void Ucs2(benchmark::State& State, const CHAR16* Format, Args... Arguments) {
  CHAR16 Buffer[128];
  for (auto _ : State) {
    benchmark::DoNotOptimize(FormatUcs2(Buffer, sizeof(Buffer), Opaque(Format), Arguments...));
    // Forces the buffer's contents to count as read, so the writes of one pass can't be dropped
    // because the next overwrites them.
    benchmark::ClobberMemory();
  }
}

// The format is 8-bit text but the output is 16-bit, so the buffer is sized as for Ucs2.
template <typename... Args>
void Ucs2FromAscii(benchmark::State& State, const CHAR8* Format, Args... Arguments) {
  CHAR16 Buffer[128];
  for (auto _ : State) {
    benchmark::DoNotOptimize(
        FormatUcs2FromAscii(Buffer, sizeof(Buffer), Opaque(Format), Arguments...));
    benchmark::ClobberMemory();
  }
}

template <typename... Args>
void Ascii(benchmark::State& State, const CHAR8* Format, Args... Arguments) {
  CHAR8 Buffer[128];
  for (auto _ : State) {
    benchmark::DoNotOptimize(FormatAscii(Buffer, sizeof(Buffer), Opaque(Format), Arguments...));
    benchmark::ClobberMemory();
  }
}

template <typename... Args>
void Snprintf(benchmark::State& State, const char* Format, Args... Arguments) {
  char Buffer[128];
  for (auto _ : State) {
    benchmark::DoNotOptimize(std::snprintf(Buffer, sizeof(Buffer), Opaque(Format), Arguments...));
    benchmark::ClobberMemory();
  }
}

// The GUID is reached through an opaque pointer on each pass, so its fields are loaded at run time
// instead of being folded in as constants.
void SnprintfGuid(benchmark::State& State) {
  char Buffer[128];
  for (auto _ : State) {
    const EFI_GUID* G = Opaque(&kGuid);
    benchmark::DoNotOptimize(std::snprintf(
        Buffer, sizeof(Buffer), Opaque(kGuidFormat), G->Data1, G->Data2, G->Data3, G->Data4[0],
        G->Data4[1], G->Data4[2], G->Data4[3], G->Data4[4], G->Data4[5], G->Data4[6], G->Data4[7]));
    benchmark::ClobberMemory();
  }
}

} // namespace

// Strings must match their conversion: the 16-bit name goes with %s, the 8-bit one with %a. In the
// C version 10 becomes 000A, giving HwErrRec000A.
BENCHMARK_CAPTURE(Ucs2, HwErrRec, u"%s%04X", u"HwErrRec", 10);
BENCHMARK_CAPTURE(Ascii, HwErrRec, "%a%04X", "HwErrRec", 10);
BENCHMARK_CAPTURE(Snprintf, HwErrRec, "%s%04X", "HwErrRec", 10);

BENCHMARK_CAPTURE(Ucs2FromAscii, Capsule, "Capsule%4X", 100);
BENCHMARK_CAPTURE(Ascii, Capsule, "Capsule%4X", 100);
// The C format asks for zero padding explicitly: 100 is 0x64, which gives Capsule0064.
BENCHMARK_CAPTURE(Snprintf, Capsule, "Capsule%04X", 100);

BENCHMARK_CAPTURE(Ucs2, Guid, u"%g", &kGuid);
BENCHMARK_CAPTURE(Ascii, Guid, "%g", &kGuid);
BENCHMARK(SnprintfGuid);

BENCHMARK_CAPTURE(Ucs2, StatusText, u"%r", EFI_NOT_FOUND);
BENCHMARK_CAPTURE(Ascii, StatusText, "%r", EFI_NOT_FOUND);
// The C library can't turn a status into text, so it is handed the finished words and its time
// includes no status lookup.
BENCHMARK_CAPTURE(Snprintf, StatusText, "%s", "Not Found");

BENCHMARK_CAPTURE(Ucs2, StatusFallBack, u"%r", EFI_ERROR_BIT | 40);
BENCHMARK_CAPTURE(Ascii, StatusFallBack, "%r", EFI_ERROR_BIT | 40);
// Only the low code is printed here, 40 as 00000028, without the error bit that the other two
// receive.
BENCHMARK_CAPTURE(Snprintf, StatusFallBack, "%08X", 40u);

// The name stays 8-bit even in the 16-bit format, hence %a. A width of -12 pads the ten characters
// of UEFI Shell with two spaces on the right.
BENCHMARK_CAPTURE(Ucs2, MixedLine, u"Boot%04X %-12a %5d 0x%lx %r\n", 3, "UEFI Shell", -42,
                  0xFEDCBA9876543210ULL, EFI_SUCCESS);
BENCHMARK_CAPTURE(Ascii, MixedLine, "Boot%04X %-12a %5d 0x%lx %r\n", 3, "UEFI Shell", -42,
                  0xFEDCBA9876543210ULL, EFI_SUCCESS);
// The carriage return and the status text are written out by hand for the C library.
BENCHMARK_CAPTURE(Snprintf, MixedLine, "Boot%04X %-12s %5d 0x%lX %s\r\n", 3, "UEFI Shell", -42,
                  0xFEDCBA9876543210ULL, "Success");
