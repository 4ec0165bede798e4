// The runtime-services table in full slot order, with variable attributes and reset types.
#pragma once

#include "common/firmware_services/efi_memory.h"
#include "common/firmware_services/efi_table_header.h"
#include "common/firmware_services/efi_time.h"

// Variable attributes.
inline constexpr UINT32 EFI_VARIABLE_NON_VOLATILE = 0x00000001;
inline constexpr UINT32 EFI_VARIABLE_BOOTSERVICE_ACCESS = 0x00000002;
// Must be combined with EFI_VARIABLE_BOOTSERVICE_ACCESS; runtime access alone is rejected.
inline constexpr UINT32 EFI_VARIABLE_RUNTIME_ACCESS = 0x00000004;
inline constexpr UINT32 EFI_VARIABLE_HARDWARE_ERROR_RECORD = 0x00000008;
inline constexpr UINT32 EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS = 0x00000010;
inline constexpr UINT32 EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS = 0x00000020;
// Modifies a single SetVariable call, adding the data to the existing value instead of replacing
// it; it is not stored with the variable.
inline constexpr UINT32 EFI_VARIABLE_APPEND_WRITE = 0x00000040;

// Namespace of the variables the UEFI specification itself defines, such as BootOrder. A variable
// is identified by name and GUID together, so the same name under another GUID is a different
// variable.
inline constexpr EFI_GUID EFI_GLOBAL_VARIABLE = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

enum EFI_RESET_TYPE : UINT32 {
  EfiResetCold = 0,
  EfiResetWarm = 1,
  EfiResetShutdown = 2,
  EfiResetPlatformSpecific = 3,
};

// ConvertPointer flag: the pointer may be null.
inline constexpr UINTN EFI_OPTIONAL_PTR = 0x00000001;

// A forward declaration is enough because the capsule calls below only handle pointers to this
// header; code that reads its fields needs layouts/capsule.h.
struct EFI_CAPSULE_HEADER;

typedef EFI_STATUS(EFIAPI* EFI_GET_TIME)(EFI_TIME* Time, EFI_TIME_CAPABILITIES* Capabilities);
typedef EFI_STATUS(EFIAPI* EFI_SET_TIME)(EFI_TIME* Time);
typedef EFI_STATUS(EFIAPI* EFI_GET_WAKEUP_TIME)(BOOLEAN* Enabled, BOOLEAN* Pending, EFI_TIME* Time);
typedef EFI_STATUS(EFIAPI* EFI_SET_WAKEUP_TIME)(BOOLEAN Enable, EFI_TIME* Time);
// DescriptorSize is the stride between entries of VirtualMap and may exceed
// sizeof(EFI_MEMORY_DESCRIPTOR), so the map must be walked by that byte count and not by array
// indexing.
typedef EFI_STATUS(EFIAPI* EFI_SET_VIRTUAL_ADDRESS_MAP)(UINTN MemoryMapSize, UINTN DescriptorSize,
                                                        UINT32 DescriptorVersion,
                                                        EFI_MEMORY_DESCRIPTOR* VirtualMap);
// Rewrites the pointer stored at Address in place, hence the double indirection. EFI_OPTIONAL_PTR
// goes in DebugDisposition.
typedef EFI_STATUS(EFIAPI* EFI_CONVERT_POINTER)(UINTN DebugDisposition, VOID** Address);
// DataSize is the buffer's capacity on entry and the value's size on return. With too small a
// buffer the call gives EFI_BUFFER_TOO_SMALL and the needed size, so callers can ask first and
// allocate afterwards.
typedef EFI_STATUS(EFIAPI* EFI_GET_VARIABLE)(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                             UINT32* Attributes, UINTN* DataSize, VOID* Data);
// Enumerates by feeding each result back in: start with an empty name, then pass the returned name
// and GUID unchanged until EFI_NOT_FOUND.
typedef EFI_STATUS(EFIAPI* EFI_GET_NEXT_VARIABLE_NAME)(UINTN* VariableNameSize,
                                                       CHAR16* VariableName, EFI_GUID* VendorGuid);
// A DataSize of zero deletes the variable, unless an append or authenticated write is requested.
typedef EFI_STATUS(EFIAPI* EFI_SET_VARIABLE)(const CHAR16* VariableName, const EFI_GUID* VendorGuid,
                                             UINT32 Attributes, UINTN DataSize, const VOID* Data);
typedef EFI_STATUS(EFIAPI* EFI_GET_NEXT_HIGH_MONO_COUNT)(UINT32* HighCount);
// Returns VOID because a successful reset never comes back to the caller.
typedef VOID(EFIAPI* EFI_RESET_SYSTEM)(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus,
                                       UINTN DataSize, const VOID* ResetData);
typedef EFI_STATUS(EFIAPI* EFI_UPDATE_CAPSULE)(EFI_CAPSULE_HEADER** CapsuleHeaderArray,
                                               UINTN CapsuleCount,
                                               EFI_PHYSICAL_ADDRESS ScatterGatherList);
typedef EFI_STATUS(EFIAPI* EFI_QUERY_CAPSULE_CAPABILITIES)(EFI_CAPSULE_HEADER** CapsuleHeaderArray,
                                                           UINTN CapsuleCount,
                                                           UINT64* MaximumCapsuleSize,
                                                           EFI_RESET_TYPE* ResetType);
typedef EFI_STATUS(EFIAPI* EFI_QUERY_VARIABLE_INFO)(UINT32 Attributes,
                                                    UINT64* MaximumVariableStorageSize,
                                                    UINT64* RemainingVariableStorageSize,
                                                    UINT64* MaximumVariableSize);

// Callers reach each service by its fixed offset, so a slot may not be moved, removed or inserted.
struct EFI_RUNTIME_SERVICES {
  EFI_TABLE_HEADER Hdr;
  // Time
  EFI_GET_TIME GetTime;
  EFI_SET_TIME SetTime;
  EFI_GET_WAKEUP_TIME GetWakeupTime;
  EFI_SET_WAKEUP_TIME SetWakeupTime;
  // Virtual memory
  EFI_SET_VIRTUAL_ADDRESS_MAP SetVirtualAddressMap;
  EFI_CONVERT_POINTER ConvertPointer;
  // Variables
  EFI_GET_VARIABLE GetVariable;
  EFI_GET_NEXT_VARIABLE_NAME GetNextVariableName;
  EFI_SET_VARIABLE SetVariable;
  // Miscellaneous
  EFI_GET_NEXT_HIGH_MONO_COUNT GetNextHighMonotonicCount;
  EFI_RESET_SYSTEM ResetSystem;
  // Capsules
  EFI_UPDATE_CAPSULE UpdateCapsule;
  EFI_QUERY_CAPSULE_CAPABILITIES QueryCapsuleCapabilities;
  EFI_QUERY_VARIABLE_INFO QueryVariableInfo;
};
static_assert(offsetof(EFI_RUNTIME_SERVICES, GetTime) == 24);
// The 24-byte header plus six 8-byte slots, four for time and two for virtual memory, gives 72.
static_assert(offsetof(EFI_RUNTIME_SERVICES, GetVariable) == 72);
static_assert(offsetof(EFI_RUNTIME_SERVICES, ResetSystem) == 104);
// 24 header bytes plus 14 slots of 8 bytes make 136.
static_assert(sizeof(EFI_RUNTIME_SERVICES) == 136);
