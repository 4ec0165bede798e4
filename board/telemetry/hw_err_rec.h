// Hardware error records (HwErrRec####) kept for the operating system: the information records
// of the telemetry table whose HealthFlag is 0, each as a one-section CPER variable.
#pragma once

#include "common/firmware_services/efi_boot_services.h"
#include "common/firmware_services/layouts/acpi.h"

inline constexpr UINT32 HW_ERR_REC_ATTRIBUTES = 0xF;
inline constexpr UINTN CPER_TEMPLATE_SIZE = 200;
inline constexpr UINTN HW_ERR_REC_NAME_SIZE = 32; // bytes

// TRUE until the first WriteHwErrRecords returns; the later pass runs at exit boot services.
extern BOOLEAN mHwErrFirstPass;
// The record of the first information type, prepared at ready to boot and written at exit boot
// services; none when there is none.
extern VOID* mReservedHwErrRecord;

// Deletes the records of earlier boots whose section type is one of the information types,
// scanning from HwErrRec0000 up to the first missing index.
EFI_STATUS DeleteStaleHwErrRecords();

// The lowest index whose HwErrRec#### does not exist.
EFI_STATUS FindFreeHwErrRecIndex(UINT16* Index);

// Fills the 200-byte record header and section descriptor except RecordLength, RecordID,
// SectionLength and SectionType: the time from GetTime and the platform ID from SMBIOS type 1.
EFI_STATUS BuildCperHeader(UINT8* Buffer);

// First pass (ready to boot): writes the flagged records of the types other than the first and
// prepares the record of the first type. Later pass (exit boot services): writes that prepared
// record when its flag is 0, using only runtime services and no allocation.
EFI_STATUS WriteHwErrRecords(const EFI_ACPI_DESCRIPTION_HEADER* Ptdt);

// Formats HwErrRec#### for Index into Name (HW_ERR_REC_NAME_SIZE bytes).
VOID HwErrRecName(CHAR16* Name, UINT16 Index);

// Kept for the start-up wiring's notify signature, never armed: a boot-services driver's memory
// may be gone by the time the virtual-address change runs. It only forgets the reservation.
VOID EFIAPI HwErrRecAddressChange(EFI_EVENT Event, VOID* Context);
