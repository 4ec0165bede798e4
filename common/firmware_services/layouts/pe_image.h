// The PE32+ image format as UEFI images use it: the DOS stub's two fields a loader reads, the
// COFF file header, the 64-bit optional header with its data directories, section headers and
// base-relocation blocks.
#pragma once

#include "common/firmware_services/efi_types.h"

// Describes what a loader walks through to map a UEFI image. It checks the DOS signature, reads
// the 32-bit offset at 0x3C, checks the PE signature there, then reads the file header 4 bytes on
// and the optional header 24 bytes on. With the signature at 0x80, these headers lie at 0x84 and
// 0x98, and the data directories at 0x108. The section table follows and tells which file bytes go
// to which image addresses; the relocation blocks then adjust pointers if the image is not at its
// ImageBase.
inline constexpr UINT16 EFI_IMAGE_DOS_SIGNATURE = 0x5A4D;    // "MZ"
inline constexpr UINT32 EFI_IMAGE_NT_SIGNATURE = 0x00004550; // "PE\0\0"
inline constexpr UINT32 EFI_IMAGE_DOS_LFANEW_OFFSET = 0x3C;  // u32: file offset of the signature
inline constexpr UINT16 IMAGE_FILE_MACHINE_X64 = 0x8664;
// Must be checked before the optional header is read through the 64-bit struct, because the 32-bit
// form has another magic and different field offsets.
inline constexpr UINT16 EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC = 0x20B;
// An image with this flag has no fixups left, so it can run only at its ImageBase.
inline constexpr UINT16 EFI_IMAGE_FILE_RELOCS_STRIPPED = 0x0001;

inline constexpr UINT16 EFI_IMAGE_SUBSYSTEM_EFI_APPLICATION = 10;
inline constexpr UINT16 EFI_IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER = 11;
inline constexpr UINT16 EFI_IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER = 12;

// Directory indexes are usable only when they are below the image's NumberOfRvaAndSizes.
inline constexpr UINT32 EFI_IMAGE_DIRECTORY_ENTRY_IMPORT = 1;
inline constexpr UINT32 EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC = 5;
inline constexpr UINT32 EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES = 16;

inline constexpr UINT32 EFI_IMAGE_SCN_CNT_CODE = 0x00000020;
inline constexpr UINT32 EFI_IMAGE_SCN_CNT_UNINITIALIZED_DATA = 0x00000080;
inline constexpr UINT32 EFI_IMAGE_SCN_MEM_DISCARDABLE = 0x02000000;
inline constexpr UINT32 EFI_IMAGE_SCN_MEM_EXECUTE = 0x20000000;
inline constexpr UINT32 EFI_IMAGE_SCN_MEM_READ = 0x40000000;
inline constexpr UINT32 EFI_IMAGE_SCN_MEM_WRITE = 0x80000000;

// Base-relocation entry types (the top four bits of each 16-bit entry).
inline constexpr UINT16 EFI_IMAGE_REL_BASED_ABSOLUTE = 0;
// Adds the load delta to a 64-bit value. The low twelve bits of the entry are the offset in the
// page: entry 0xA123 in a block for 0x5000 patches the eight bytes at 0x5123.
inline constexpr UINT16 EFI_IMAGE_REL_BASED_DIR64 = 10;

#pragma pack(push, 1)
struct EFI_IMAGE_FILE_HEADER {
  UINT16 Machine;
  UINT16 NumberOfSections;
  UINT32 TimeDateStamp;
  UINT32 PointerToSymbolTable;
  UINT32 NumberOfSymbols;
  // Locates the section table, which starts this many bytes after the file header. With all 16
  // directories it is 112 + 16 * 8 = 240.
  UINT16 SizeOfOptionalHeader;
  UINT16 Characteristics;
};

struct EFI_IMAGE_DATA_DIRECTORY {
  UINT32 VirtualAddress;
  UINT32 Size;
};

struct EFI_IMAGE_OPTIONAL_HEADER64 {
  UINT16 Magic;
  UINT8 MajorLinkerVersion;
  UINT8 MinorLinkerVersion;
  UINT32 SizeOfCode;
  UINT32 SizeOfInitializedData;
  UINT32 SizeOfUninitializedData;
  UINT32 AddressOfEntryPoint;
  UINT32 BaseOfCode;
  UINT64 ImageBase;
  UINT32 SectionAlignment;
  UINT32 FileAlignment;
  UINT16 MajorOperatingSystemVersion;
  UINT16 MinorOperatingSystemVersion;
  UINT16 MajorImageVersion;
  UINT16 MinorImageVersion;
  UINT16 MajorSubsystemVersion;
  UINT16 MinorSubsystemVersion;
  UINT32 Win32VersionValue;
  UINT32 SizeOfImage;
  UINT32 SizeOfHeaders;
  UINT32 CheckSum;
  UINT16 Subsystem;
  UINT16 DllCharacteristics;
  UINT64 SizeOfStackReserve;
  UINT64 SizeOfStackCommit;
  UINT64 SizeOfHeapReserve;
  UINT64 SizeOfHeapCommit;
  UINT32 LoaderFlags;
  UINT32 NumberOfRvaAndSizes;
  // NumberOfRvaAndSizes EFI_IMAGE_DATA_DIRECTORY entries follow.
};

struct EFI_IMAGE_SECTION_HEADER {
  UINT8 Name[8];
  // May exceed SizeOfRawData, and the rest is then zero-filled: 0x1800 here with 0x1000 raw bytes
  // leaves 0x800 zero bytes.
  UINT32 VirtualSize;
  UINT32 VirtualAddress;
  UINT32 SizeOfRawData;
  UINT32 PointerToRawData;
  UINT32 PointerToRelocations;
  UINT32 PointerToLinenumbers;
  UINT16 NumberOfRelocations;
  UINT16 NumberOfLinenumbers;
  UINT32 Characteristics;
};

// One block of the relocation table: the fixups of one 4 KiB page.
struct EFI_IMAGE_BASE_RELOCATION {
  UINT32 VirtualAddress;
  // The entry count is (SizeOfBlock - 8) / 2, so a size of 12 means two entries. A walk advances
  // by this size, and a value below 8 cannot describe a block.
  UINT32 SizeOfBlock; // header included; UINT16 entries follow
};
#pragma pack(pop)
static_assert(sizeof(EFI_IMAGE_FILE_HEADER) == 20);
static_assert(offsetof(EFI_IMAGE_FILE_HEADER, SizeOfOptionalHeader) == 16);
static_assert(sizeof(EFI_IMAGE_DATA_DIRECTORY) == 8);
static_assert(sizeof(EFI_IMAGE_OPTIONAL_HEADER64) == 112);
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER64, AddressOfEntryPoint) == 16);
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER64, ImageBase) == 24);
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER64, SizeOfImage) == 56);
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER64, Subsystem) == 68);
static_assert(offsetof(EFI_IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes) == 108);
static_assert(sizeof(EFI_IMAGE_SECTION_HEADER) == 40);
static_assert(offsetof(EFI_IMAGE_SECTION_HEADER, VirtualAddress) == 12);
static_assert(offsetof(EFI_IMAGE_SECTION_HEADER, PointerToRawData) == 20);
static_assert(offsetof(EFI_IMAGE_SECTION_HEADER, Characteristics) == 36);
static_assert(sizeof(EFI_IMAGE_BASE_RELOCATION) == 8);
