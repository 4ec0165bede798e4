// Boot options (Boot####) and the OsIndications bits of the global variables.
#pragma once

#include "common/firmware_services/efi_types.h"

// The fixed start of a load option; the NUL-terminated UCS-2 Description follows, then
// FilePathListLength bytes of device paths, then optional data.
#pragma pack(push, 1)
struct EFI_LOAD_OPTION {
  UINT32 Attributes;
  UINT16 FilePathListLength;
  // CHAR16 Description[]; EFI_DEVICE_PATH_PROTOCOL FilePathList[]; UINT8 OptionalData[];
};
#pragma pack(pop)
static_assert(sizeof(EFI_LOAD_OPTION) == 6);
static_assert(offsetof(EFI_LOAD_OPTION, FilePathListLength) == 4);

// OsIndications: the OS left capsule files in \EFI\UpdateCapsule.
inline constexpr UINT64 EFI_OS_INDICATIONS_FILE_CAPSULE_DELIVERY_SUPPORTED = 0x0000000000000004ULL;

// Load option attributes: the option takes part in the boot order.
inline constexpr UINT32 LOAD_OPTION_ACTIVE = 0x00000001;
