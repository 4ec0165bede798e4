// What the board driver must make of the companion's telemetry fixture, written out from the
// layouts of the telemetry table, the CPER record and "MotherBoardHealth".
#pragma once

#include "common/firmware_services/efi_types.h"

inline constexpr UINTN PTDT_EXPECTED_BODY_SIZE = 512;
inline constexpr UINTN PTDT_EXPECTED_LENGTH = 548; // 36 + body
// The record of the first information type: where it begins in the body, its DataOffset.
inline constexpr UINTN PTDT_TYPE0_RECORD_OFFSET = 238;
inline constexpr UINTN PTDT_TYPE0_DATA_OFFSET = 54;

// The body as published at ready to boot; with Patched, as exit boot services leaves it.
VOID BuildExpectedPtdtBody(UINT8* Body, BOOLEAN Patched);

// "MotherBoardHealth" as the companion creates it (average 1000 ns over 9 boots) and as the
// board driver must leave it after a boot of 2000 ns (average 1100 over 10 boots).
extern const UINT8 gHealthBefore[16];
extern const UINT8 gHealthAfter[16];
// The boot time the companion's basic boot performance table reports, in nanoseconds.
inline constexpr UINT64 TELEMETRY_BOOT_TIME_NS = 2000;

// A HwErrRec#### the board driver must write: its index, the record's type, and the section
// (28-byte header and device text) behind the 200-byte CPER header.
struct EXPECTED_HW_ERR_REC {
  const CHAR8* Name;
  UINT16 Index;
  const EFI_GUID* SectionType;
  const UINT8* Section;
  UINTN SectionSize;
};
extern const EXPECTED_HW_ERR_REC gRecordType1; // first adapter's second-type record
extern const EXPECTED_HW_ERR_REC gRecordType3; // second adapter's fourth-type record
extern const EXPECTED_HW_ERR_REC gRecordType0; // the first-type record, at exit boot services

// Checks a stored record against the CPER header layout and the expected section; Uuid is the
// SMBIOS system UUID that PlatformID and CreatorID must hold. Reports the check.
VOID CheckHwErrRecBytes(const UINT8* Data, UINTN Size, const EXPECTED_HW_ERR_REC* Expected,
                        const EFI_GUID* Uuid);
