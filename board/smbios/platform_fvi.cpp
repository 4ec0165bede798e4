// Publication of the platform FVI record, once DriversConnectedProtocol is installed: the EC
// firmware release from the BIOS information structure, the LAN PHY and ICC overclocking
// versions, the two constant versions, then the record itself.
#include "board/smbios/platform_fvi.h"

#include "board/pci/pci_config.h"
#include "board/smbios/platform_fvi_entries.h"
#include "board/smbios/platform_fvi_setup_data.h"
#include "board/smbios/smbios_record.h"
#include "common/base/memory.h"
#include "common/base/precondition.h"
#include "common/firmware_services/layouts/smbios.h"
#include "common/firmware_services/protocols/platform_signals.h"
#include "common/firmware_services/services.h"
#include "common/hardware/hardware.h"

// Bit 0: the LAN controller is function-disabled (power-management controller space).
static constexpr UINTN PMC_LAN_FUNCTION_DISABLE = 0xFE001E44;
static constexpr UINT32 PMC_LAN_DISABLED = 1u << 0;
// The flash controller (bus 0, device 31, function 5) and its LAN region register.
static constexpr UINTN FLASH_DEVICE = 31;
static constexpr UINTN FLASH_FUNCTION = 5;
static constexpr UINT32 FLASH_BASE_MASK = 0xFFFFF000;
static constexpr UINTN FLASH_LAN_REGION = 0x60;
static constexpr UINT32 FLASH_REGION_UNUSED = 0x00007FFF;
// GetNext hands out at most one structure per handle.
static constexpr UINTN SMBIOS_WALK_LIMIT = 0x10000;

// Entry 7 from the first BIOS information structure: its EC firmware major and minor release.
static VOID LoadEcFirmwareVersion() {
  EFI_SMBIOS_PROTOCOL* Smbios = LocateSmbios();
  if (Smbios == nullptr) {
    return;
  }
  EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
  for (UINTN Step = 0; Step < SMBIOS_WALK_LIMIT; Step++) {
    EFI_SMBIOS_TABLE_HEADER* Record = nullptr;
    if (EFI_ERROR(Smbios->GetNext(Smbios, &Handle, nullptr, &Record, nullptr)) ||
        Record == nullptr) {
      return;
    }
    if (Record->Type != SMBIOS_TYPE_BIOS_INFORMATION) {
      continue;
    }
    BOUNDED_READER Formatted = MakeReader(Record, Record->Length);
    UINT8 Major;
    UINT8 Minor;
    if (ReaderRead8(&Formatted, SMBIOS_TYPE0_EC_FIRMWARE_MAJOR_OFFSET, &Major) &&
        ReaderRead8(&Formatted, SMBIOS_TYPE0_EC_FIRMWARE_MINOR_OFFSET, &Minor)) {
      SetPlatformFviVersion(PLATFORM_FVI_EC_FIRMWARE, Major, Minor, 0, 0);
    }
    return; // a structure too short for the release fields leaves the entry unavailable
  }
}

// TRUE when the LAN controller is enabled and the flash holds a LAN region. A flash controller
// that does not answer, or has no memory base, has no region to look at.
static BOOLEAN LanPresent() {
  if ((MmioRead32(PMC_LAN_FUNCTION_DISABLE) & PMC_LAN_DISABLED) != 0) {
    return FALSE;
  }
  const UINTN Config = PciBus0ConfigAddress(FLASH_DEVICE, FLASH_FUNCTION, 0);
  if (PciFunctionAbsent(MmioRead32(Config + PCI_VENDOR_DEVICE_OFFSET))) {
    return FALSE;
  }
  UINT32 Bar = MmioRead32(Config + PCI_BAR0_OFFSET);
  if (PciMemoryBaseAbsent(Bar, FLASH_BASE_MASK)) {
    return FALSE;
  }
  return MmioRead32(static_cast<UINTN>(Bar & FLASH_BASE_MASK) + FLASH_LAN_REGION) !=
         FLASH_REGION_UNUSED;
}

VOID EFIAPI PublishPlatformFvi(EFI_EVENT Event, VOID*) {
  VOID* Interface = nullptr;
  if (gBS->LocateProtocol(&DriversConnectedProtocol, nullptr, &Interface) != EFI_SUCCESS) {
    return; // not yet installed: stay armed
  }
  gBS->CloseEvent(Event); // the record is published once
  LoadEcFirmwareVersion();
  if (LanPresent()) {
    InitLanPhyFviEntry();
  }
  LoadIccOverclockingFviEntry();
  SetPlatformFviVersion(PLATFORM_FVI_PLATFORM_VERSION, 0, 7, 0, 0);
  SetPlatformFviVersion(PLATFORM_FVI_CLIENT_SILICON, 0, 2, 0, 15);
  FVI_RECORD_HEADER Header = {};
  Header.Header.Type = SMBIOS_TYPE_FVI;
  Header.Header.Length = static_cast<UINT8>(FviFormattedLength(PLATFORM_FVI_ENTRY_COUNT));
  Header.Count = PLATFORM_FVI_ENTRY_COUNT;
  AddPlatformFviRecord(&Header);
}

EFI_STATUS AddPlatformFviRecord(const FVI_RECORD_HEADER* Header) {
  DXE_PRECONDITION(Header->Header.Length == FviFormattedLength(PLATFORM_FVI_ENTRY_COUNT));
  EFI_SMBIOS_PROTOCOL* Smbios = LocateSmbios();
  if (Smbios == nullptr) {
    return EFI_UNSUPPORTED;
  }
  // Each slot that holds a string gets the next string number, counting from 1.
  UINT8 Number = 0;
  for (UINTN Slot = 0; Slot < PLATFORM_FVI_STRING_SLOTS; Slot++) {
    FVI_ENTRY* Entry = &mPlatformFviEntries[Slot / 2];
    UINT8* Field = (Slot % 2 == 0) ? &Entry->NameString : &Entry->ValueString;
    *Field = SmbiosSlotHolds(mPlatformFviStrings[Slot]) ? ++Number : 0;
  }
  UINT8 Formatted[FviFormattedLength(PLATFORM_FVI_ENTRY_COUNT)];
  CopyMem(Formatted, Header, sizeof(*Header));
  CopyMem(Formatted + sizeof(*Header), mPlatformFviEntries, sizeof(mPlatformFviEntries));
  return AddRecordWithStringSlots(reinterpret_cast<EFI_SMBIOS_TABLE_HEADER*>(Formatted),
                                  mPlatformFviStrings, PLATFORM_FVI_STRING_SLOTS, Smbios, nullptr);
}
