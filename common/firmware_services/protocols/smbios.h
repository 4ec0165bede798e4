// The PI SMBIOS protocol and the header that opens every SMBIOS structure.
#pragma once

#include "common/firmware_services/efi_types.h"

// Declares how a driver adds, edits, removes and walks SMBIOS records. Records are named by a
// 16-bit handle, which Add returns and the other calls take, and each begins with the same packed
// 4-byte header.
typedef UINT16 EFI_SMBIOS_HANDLE;
typedef UINT8 EFI_SMBIOS_TYPE;

// Passed in to Add to let the protocol choose a handle; passed to GetNext to start a walk.
inline constexpr EFI_SMBIOS_HANDLE SMBIOS_HANDLE_PI_RESERVED = 0xFFFE;

#pragma pack(push, 1)
// The record's strings follow the formatted area, so they start at the header's address plus
// Length, and an extra NUL ends the set.
struct EFI_SMBIOS_TABLE_HEADER {
  EFI_SMBIOS_TYPE Type;
  UINT8 Length; // formatted area, header included
  EFI_SMBIOS_HANDLE Handle;
};
#pragma pack(pop)
static_assert(sizeof(EFI_SMBIOS_TABLE_HEADER) == 4);

struct EFI_SMBIOS_PROTOCOL;
typedef EFI_STATUS(EFIAPI* EFI_SMBIOS_ADD)(EFI_SMBIOS_PROTOCOL* This, EFI_HANDLE ProducerHandle,
                                           EFI_SMBIOS_HANDLE* SmbiosHandle,
                                           EFI_SMBIOS_TABLE_HEADER* Record);
// StringNumber counts from 1, as the string fields inside a record do; 0 there means no string.
typedef EFI_STATUS(EFIAPI* EFI_SMBIOS_UPDATE_STRING)(EFI_SMBIOS_PROTOCOL* This,
                                                     EFI_SMBIOS_HANDLE* SmbiosHandle,
                                                     UINTN* StringNumber, CHAR8* String);
typedef EFI_STATUS(EFIAPI* EFI_SMBIOS_REMOVE)(EFI_SMBIOS_PROTOCOL* This,
                                              EFI_SMBIOS_HANDLE SmbiosHandle);
// SmbiosHandle is both input and output: passing the same variable again continues the walk, until
// EFI_NOT_FOUND ends it. A non-null Type limits the walk to records of that type.
typedef EFI_STATUS(EFIAPI* EFI_SMBIOS_GET_NEXT)(EFI_SMBIOS_PROTOCOL* This,
                                                EFI_SMBIOS_HANDLE* SmbiosHandle,
                                                EFI_SMBIOS_TYPE* Type,
                                                EFI_SMBIOS_TABLE_HEADER** Record,
                                                EFI_HANDLE* ProducerHandle);

struct EFI_SMBIOS_PROTOCOL {
  EFI_SMBIOS_ADD Add;
  EFI_SMBIOS_UPDATE_STRING UpdateString;
  EFI_SMBIOS_REMOVE Remove;
  EFI_SMBIOS_GET_NEXT GetNext;
  UINT8 MajorVersion;
  UINT8 MinorVersion;
};
// Four function pointers of 8 bytes come before the version bytes.
static_assert(offsetof(EFI_SMBIOS_PROTOCOL, MajorVersion) == 32);

inline constexpr EFI_GUID EFI_SMBIOS_PROTOCOL_GUID = {
    0x03583FF6, 0xCB36, 0x4940, {0x94, 0x7E, 0xB9, 0xB3, 0x9F, 0x4A, 0xFA, 0xF7}};
