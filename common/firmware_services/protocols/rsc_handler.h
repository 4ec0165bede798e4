// The report-status-code handler protocol: lets a driver watch status codes as they are reported.
#pragma once

#include "common/firmware_services/efi_types.h"

typedef UINT32 EFI_STATUS_CODE_TYPE;
typedef UINT32 EFI_STATUS_CODE_VALUE;

struct EFI_STATUS_CODE_DATA {
  UINT16 HeaderSize;
  UINT16 Size;
  EFI_GUID Type;
};
static_assert(sizeof(EFI_STATUS_CODE_DATA) == 20);

// Code types and the progress code reported when boot services end.
inline constexpr EFI_STATUS_CODE_TYPE EFI_STATUS_CODE_TYPE_MASK = 0x000000FF;
inline constexpr EFI_STATUS_CODE_TYPE EFI_PROGRESS_CODE = 0x00000001;
inline constexpr EFI_STATUS_CODE_TYPE EFI_ERROR_CODE = 0x00000002;
inline constexpr EFI_STATUS_CODE_TYPE EFI_DEBUG_CODE = 0x00000003;
inline constexpr EFI_STATUS_CODE_VALUE EFI_SOFTWARE_EFI_OS_LOADER = 0x03090000;
inline constexpr EFI_STATUS_CODE_VALUE EFI_SOFTWARE_EFI_BOOT_SERVICE = 0x03100000;
// Operation numbers that belong to one subclass carry this bit.
inline constexpr EFI_STATUS_CODE_VALUE EFI_SUBCLASS_SPECIFIC = 0x00001000;
inline constexpr EFI_STATUS_CODE_VALUE EFI_SW_BS_PC_EXIT_BOOT_SERVICES =
    EFI_SUBCLASS_SPECIFIC | 0x00000019;

typedef EFI_STATUS(EFIAPI* EFI_RSC_HANDLER_CALLBACK)(EFI_STATUS_CODE_TYPE CodeType,
                                                     EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                                     EFI_GUID* CallerId,
                                                     EFI_STATUS_CODE_DATA* Data);
typedef EFI_STATUS(EFIAPI* EFI_RSC_HANDLER_REGISTER)(EFI_RSC_HANDLER_CALLBACK Callback,
                                                     EFI_TPL Tpl);
typedef EFI_STATUS(EFIAPI* EFI_RSC_HANDLER_UNREGISTER)(EFI_RSC_HANDLER_CALLBACK Callback);

struct EFI_RSC_HANDLER_PROTOCOL {
  EFI_RSC_HANDLER_REGISTER Register;
  EFI_RSC_HANDLER_UNREGISTER Unregister;
};

inline constexpr EFI_GUID EFI_RSC_HANDLER_PROTOCOL_GUID = {
    0x86212936, 0x0E76, 0x41C8, {0xA0, 0x3A, 0x2A, 0xF2, 0xFC, 0x1C, 0x39, 0xE2}};
