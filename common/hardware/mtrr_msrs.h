// The memory type range registers of the x86-64 architecture: MSR numbers, fields and the memory
// type encodings. Architectural processor registers, so they sit beside the processor access.
#pragma once

#include "common/firmware_services/efi_types.h"

inline constexpr UINT32 MSR_IA32_MTRRCAP = 0xFE;
inline constexpr UINT32 MSR_IA32_MTRR_DEF_TYPE = 0x2FF;
inline constexpr UINT32 MSR_IA32_MTRR_PHYSBASE0 = 0x200; // PHYSBASEn = 0x200 + 2n
inline constexpr UINT32 MSR_IA32_MTRR_PHYSMASK0 = 0x201; // PHYSMASKn = 0x201 + 2n

inline constexpr UINT64 MTRRCAP_VCNT_MASK = 0xFF;      // number of variable pairs
inline constexpr UINT64 MTRRCAP_FIX = 1ULL << 8;       // fixed-range registers present
inline constexpr UINT64 MTRR_DEF_TYPE_MASK = 0x7;      // default memory type
inline constexpr UINT64 MTRR_DEF_TYPE_FE = 1ULL << 10; // fixed ranges enabled
inline constexpr UINT64 MTRR_DEF_TYPE_E = 1ULL << 11;  // MTRRs enabled
inline constexpr UINT64 MTRR_PHYSMASK_VALID = 1ULL << 11;
inline constexpr UINT64 MTRR_PHYSBASE_TYPE_MASK = 0xFF;

inline constexpr UINT32 CPUID_VERSION_INFO = 1;
inline constexpr UINT32 CPUID_EDX_MTRR = 1u << 12;
inline constexpr UINT32 CPUID_EXTENDED_FUNCTION = 0x80000000;
inline constexpr UINT32 CPUID_ADDRESS_SIZES = 0x80000008;

inline constexpr UINTN CR0_NW = 1ULL << 29;
inline constexpr UINTN CR0_CD = 1ULL << 30;
inline constexpr UINTN CR4_PGE = 1ULL << 7;

// Memory types; 7 is no type, used only while resolving overlaps.
inline constexpr UINT32 MTRR_TYPE_UC = 0;
inline constexpr UINT32 MTRR_TYPE_WC = 1;
inline constexpr UINT32 MTRR_TYPE_WT = 4;
inline constexpr UINT32 MTRR_TYPE_WP = 5;
inline constexpr UINT32 MTRR_TYPE_WB = 6;
inline constexpr UINT32 MTRR_TYPE_NONE = 7;

inline constexpr BOOLEAN IsMtrrMemoryType(UINT64 Type) {
  return Type == MTRR_TYPE_UC || Type == MTRR_TYPE_WC || Type == MTRR_TYPE_WT ||
         Type == MTRR_TYPE_WP || Type == MTRR_TYPE_WB;
}
