// The multi-processor services protocol; the board driver only starts a procedure on every
// application processor.
#pragma once

#include "common/firmware_services/efi_types.h"

// Describes the table of firmware function pointers through which a driver runs code on the other
// processors. The table is found by its GUID and called through its slots, so a slot's position,
// not its name, decides which firmware function runs.
struct EFI_MP_SERVICES_PROTOCOL;

typedef VOID(EFIAPI* EFI_AP_PROCEDURE)(VOID* ProcedureArgument);

// With a null WaitEvent the call blocks until the processors finish or time out; a timeout of 0
// waits without limit.
typedef EFI_STATUS(EFIAPI* EFI_MP_SERVICES_STARTUP_ALL_APS)(
    EFI_MP_SERVICES_PROTOCOL* This, EFI_AP_PROCEDURE Procedure, BOOLEAN SingleThread,
    EFI_EVENT WaitEvent, UINTN TimeoutInMicroSeconds, VOID* ProcedureArgument,
    UINTN** FailedCpuList);

typedef EFI_STATUS(EFIAPI* EFI_MP_SERVICES_GET_NUMBER_OF_PROCESSORS)(
    EFI_MP_SERVICES_PROTOCOL* This, UINTN* NumberOfProcessors, UINTN* NumberOfEnabledProcessors);

typedef EFI_STATUS(EFIAPI* EFI_MP_SERVICES_WHOAMI)(EFI_MP_SERVICES_PROTOCOL* This,
                                                   UINTN* ProcessorNumber);

struct EFI_MP_SERVICES_PROTOCOL {
  EFI_MP_SERVICES_GET_NUMBER_OF_PROCESSORS GetNumberOfProcessors;
  VOID* GetProcessorInfo;
  EFI_MP_SERVICES_STARTUP_ALL_APS StartupAllAPs;
  // StartupThisAP, SwitchBSP, EnableDisableAP; unused here.
  VOID* Unused[3];
  EFI_MP_SERVICES_WHOAMI WhoAmI;
};
// Unused fills bytes 24 to 47. Without it WhoAmI would sit at 24, the slot of StartupThisAP.
static_assert(offsetof(EFI_MP_SERVICES_PROTOCOL, WhoAmI) == 6 * 8);
static_assert(offsetof(EFI_MP_SERVICES_PROTOCOL, StartupAllAPs) == 2 * 8);
static_assert(sizeof(EFI_MP_SERVICES_PROTOCOL) == 7 * 8);

inline constexpr EFI_GUID EFI_MP_SERVICES_PROTOCOL_GUID = {
    0x3FDDA605, 0xA76E, 0x4F46, {0xAD, 0x29, 0x12, 0xF4, 0x53, 0x1B, 0x3D, 0x08}};
