// A test driver for a firmware image: the two adapters that publish the adapter information
// protocol, with the companion's blocks, installed during dispatch and kept for the whole boot.
#include "common/firmware_services/image_entry.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/companion/telemetry_adapters.h"

namespace {

EFI_STATUS EFIAPI TelemetryAdaptersEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  StoreServicePointers(ImageHandle, SystemTable);
  return InstallTelemetryAdapterInstances();
}

} // namespace

EFI_DRIVER_ENTRY_POINT(TelemetryAdaptersEntry)
