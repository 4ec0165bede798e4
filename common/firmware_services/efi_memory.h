// Memory types, allocation kinds and the memory-map descriptor.
#pragma once

#include "common/firmware_services/efi_types.h"

// Vocabulary of the UEFI memory map: what a range is used for, how an allocation request picks its
// address, and the record describing one range. A descriptor's Type holds an EFI_MEMORY_TYPE value
// in a plain UINT32.
enum EFI_MEMORY_TYPE : UINT32 {
  EfiReservedMemoryType = 0,
  EfiLoaderCode = 1,
  EfiLoaderData = 2,
  EfiBootServicesCode = 3,
  EfiBootServicesData = 4,
  EfiRuntimeServicesCode = 5,
  EfiRuntimeServicesData = 6,
  EfiConventionalMemory = 7,
  EfiUnusableMemory = 8,
  EfiACPIReclaimMemory = 9,
  EfiACPIMemoryNVS = 10,
  EfiMemoryMappedIO = 11,
  EfiMemoryMappedIOPortSpace = 12,
  EfiPalCode = 13,
  EfiPersistentMemory = 14,
  EfiMaxMemoryType = 15,
};

enum EFI_ALLOCATE_TYPE : UINT32 {
  AllocateAnyPages = 0,
  AllocateMaxAddress = 1,
  AllocateAddress = 2,
};

struct EFI_MEMORY_DESCRIPTOR {
  UINT32 Type;
  // Keeps PhysicalStart on its 8-byte boundary at offset 8.
  UINT32 Pad;
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  EFI_VIRTUAL_ADDRESS VirtualStart;
  UINT64 NumberOfPages;
  UINT64 Attribute;
};
static_assert(sizeof(EFI_MEMORY_DESCRIPTOR) == 40);

// The unit of NumberOfPages: a descriptor with 3 pages covers 12288 bytes.
inline constexpr UINTN EFI_PAGE_SIZE = 4096;

// Memory attributes of the memory map and of SetMemoryAttributes: the cacheability bits.
inline constexpr UINT64 EFI_MEMORY_UC = 0x1;
inline constexpr UINT64 EFI_MEMORY_WC = 0x2;
