// The platform FVI entries, all starting as "version unavailable", and their fixed texts.
#include "board/smbios/platform_fvi_entries.h"

// Holds the version table that collectors write into and AddPlatformFviRecord later numbers and
// copies into the record. Entry N owns string slots 2N and 2N + 1, so both arrays must keep the
// order of PLATFORM_FVI_ENTRY_INDEX: entry 8 has slots 16 and 17, "GOP Version" and no value. An
// entry that nobody sets is published as unavailable.
static constexpr FVI_ENTRY UNAVAILABLE = {0,
                                          0,
                                          FVI_VERSION_UNAVAILABLE,
                                          FVI_VERSION_UNAVAILABLE,
                                          FVI_VERSION_UNAVAILABLE,
                                          FVI_BUILD_UNAVAILABLE};

// All twelve are spelled out because an omitted initializer would be zero, which reads as version
// 0.0.0.0.
FVI_ENTRY mPlatformFviEntries[PLATFORM_FVI_ENTRY_COUNT] = {
    UNAVAILABLE, UNAVAILABLE, UNAVAILABLE, UNAVAILABLE, UNAVAILABLE, UNAVAILABLE,
    UNAVAILABLE, UNAVAILABLE, UNAVAILABLE, UNAVAILABLE, UNAVAILABLE, UNAVAILABLE,
};

// Name and value of each entry, in entry order.
// clang-format off
const CHAR8* const mPlatformFviStrings[PLATFORM_FVI_STRING_SLOTS] = {
    "Lan Phy Version",                 nullptr,
    "Sensor Firmware Version",         nullptr,
    "Debug Mode Status",               "Disabled",
    "Performance Mode Status",         "Disabled",
    "Debug Use USB(Disabled:Serial)",  "Disabled",
    "ICC Overclocking Version",        nullptr,
    "UNDI Version",                    nullptr,
    "EC FW Version",                   nullptr,
    "GOP Version",                     nullptr,
    "Cedar Vale Version",              nullptr,
    "Platform Version",                nullptr,
    "Client Silicon Version",          nullptr,
};
// clang-format on

VOID SetPlatformFviVersion(UINTN Index, UINT8 Major, UINT8 Minor, UINT8 Revision, UINT16 Build) {
  // Index must be below PLATFORM_FVI_ENTRY_COUNT. The string numbers are left alone.
  FVI_ENTRY* Entry = &mPlatformFviEntries[Index];
  Entry->Major = Major;
  Entry->Minor = Minor;
  Entry->Revision = Revision;
  Entry->Build = Build;
}
