// HwErrRecRuntimeDxe: a hardware-error-record store for stock firmware, whose variable driver
// refuses the hardware-error-record attribute. A runtime driver: the records and the code that
// answers for them stay in runtime memory, so the operating system reads the same records the
// board driver wrote, through the runtime services, after exit boot services.
#include "common/firmware_services/image_entry.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/drivers/HwErrRecRuntimeDxe/record_variables.h"

namespace {

EFI_CONVERT_POINTER mConvertPointer = nullptr;

// A changed service table carries a new CRC32 of its header.
VOID Reseal(EFI_TABLE_HEADER* Header) {
  Header->CRC32 = 0;
  UINT32 Crc = 0;
  gBS->CalculateCrc32(Header, Header->HeaderSize, &Crc);
  Header->CRC32 = Crc;
}

// The firmware converts the table's slots; the store converts its own copies of the
// firmware's services. Runs once, in physical mode, inside SetVirtualAddressMap.
VOID EFIAPI RecordAddressChange(EFI_EVENT, VOID*) {
  mConvertPointer(0, reinterpret_cast<VOID**>(&mFirmwareVariables.GetVariable));
  mConvertPointer(0, reinterpret_cast<VOID**>(&mFirmwareVariables.GetNextVariableName));
  mConvertPointer(0, reinterpret_cast<VOID**>(&mFirmwareVariables.SetVariable));
  mConvertPointer(0, reinterpret_cast<VOID**>(&mFirmwareVariables.QueryVariableInfo));
}

EFI_STATUS EFIAPI HwErrRecRuntimeEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  StoreServicePointers(ImageHandle, SystemTable);
  mConvertPointer = gRT->ConvertPointer;
  EFI_EVENT Event = nullptr;
  EFI_STATUS Status = gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, RecordAddressChange,
                                         nullptr, &EFI_EVENT_GROUP_VIRTUAL_ADDRESS_CHANGE, &Event);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const EFI_TPL Tpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  PutRecordVariables(gRT);
  Reseal(&gRT->Hdr);
  gBS->RestoreTPL(Tpl);
  return EFI_SUCCESS;
}

} // namespace

EFI_DRIVER_ENTRY_POINT(HwErrRecRuntimeEntry)
