// Capsule result records: one Capsule#### variable per delivered payload, under the
// capsule-report GUID, with "CapsuleLast" naming the newest.
#pragma once

#include "capsule/fmp_capsule.h"

// Highest record index; the index after it is 0.
inline constexpr UINT16 CAPSULE_RESULT_MAX_INDEX = 100;

// Records the outcome Status of payload PayloadIndex of Capsule (the capsule as delivered).
// FileName is the capsule file's name, or none for a capsule from memory or the backup.
VOID RecordCapsuleResult(const EFI_CAPSULE_HEADER* Capsule, const FMP_PAYLOAD* Payload,
                         UINTN PayloadIndex, EFI_STATUS Status, const CHAR16* FileName);
// The index that follows the one CapsuleLast names, from its 11 characters: the number after
// "Capsule" read as hexadecimal; 0 after 100.
UINT16 NextCapsuleResultIndex(const CHAR16* LastName);
