// A test driver for a firmware image: installs DriversConnectedProtocol once, where a platform's
// boot manager would, when the boot manager has connected its devices and is about to start a
// boot option. On stock firmware the first sign of that is the ready-to-boot group; the event
// runs at TPL_NOTIFY, so the install comes before the group's TPL_CALLBACK functions.
// Stock firmware's boot manager also deletes "OsIndications" when it starts, before any option;
// a boot manager with capsules on disk leaves the file-capsule bit for the capsule driver, so
// the bit seen at load is put back before the install.
#include "common/firmware_services/efi_boot_services.h"
#include "common/firmware_services/efi_runtime_services.h"
#include "common/firmware_services/image_entry.h"
#include "common/firmware_services/layouts/load_option.h"
#include "common/firmware_services/protocols/platform_signals.h"
#include "common/firmware_services/services.h"

namespace {

constexpr CHAR16 kOsIndications[] = u"OsIndications";
constexpr UINT32 kOsIndicationsAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

BOOLEAN mFileCapsulesAtLoad = FALSE;

BOOLEAN ReadOsIndications(UINT64* Value) {
  UINTN Size = sizeof(*Value);
  *Value = 0;
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16*>(kOsIndications), &EFI_GLOBAL_VARIABLE,
                                       nullptr, &Size, Value);
  return !EFI_ERROR(Status) && Size == sizeof(*Value);
}

VOID EFIAPI InstallDriversConnected(EFI_EVENT Event, VOID* Context) {
  (VOID) Context;
  gBS->CloseEvent(Event);
  UINT64 Now = 0;
  if (mFileCapsulesAtLoad && (!ReadOsIndications(&Now) ||
                              (Now & EFI_OS_INDICATIONS_FILE_CAPSULE_DELIVERY_SUPPORTED) == 0)) {
    Now |= EFI_OS_INDICATIONS_FILE_CAPSULE_DELIVERY_SUPPORTED;
    gRT->SetVariable(const_cast<CHAR16*>(kOsIndications), &EFI_GLOBAL_VARIABLE,
                     kOsIndicationsAttributes, sizeof(Now), &Now);
  }
  EFI_HANDLE Handle = nullptr;
  gBS->InstallProtocolInterface(&Handle, &DriversConnectedProtocol, EFI_NATIVE_INTERFACE, nullptr);
}

EFI_STATUS EFIAPI DriversConnectedEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  StoreServicePointers(ImageHandle, SystemTable);
  UINT64 AtLoad = 0;
  mFileCapsulesAtLoad = ReadOsIndications(&AtLoad) &&
                        (AtLoad & EFI_OS_INDICATIONS_FILE_CAPSULE_DELIVERY_SUPPORTED) != 0;
  EFI_EVENT Event = nullptr;
  return gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, InstallDriversConnected, nullptr,
                            &EFI_EVENT_GROUP_READY_TO_BOOT, &Event);
}

} // namespace

EFI_DRIVER_ENTRY_POINT(DriversConnectedEntry)
