// The sample firmware-management driver's entry point: one instance on a new handle that carries
// a vendor device path, so that the instance can be told apart from any other.
#include "common/firmware_services/board_guids.h"
#include "common/firmware_services/efi_device_path.h"
#include "common/firmware_services/image_entry.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/drivers/FmpSampleDxe/fmp_sample_internal.h"

namespace {

#pragma pack(push, 1)
struct FMP_SAMPLE_DEVICE_PATH {
  VENDOR_DEVICE_PATH Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)
static_assert(sizeof(FMP_SAMPLE_DEVICE_PATH) == 24);

FMP_SAMPLE_DEVICE_PATH mDevicePath = {
    {{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}},
     gFmpSampleImageTypeGuid},
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}},
};

EFI_STATUS FmpSampleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  StoreServicePointers(ImageHandle, SystemTable);
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = gBS->InstallProtocolInterface(&Handle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                    EFI_NATIVE_INTERFACE, &mDevicePath);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->InstallProtocolInterface(&Handle, &EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID,
                                         EFI_NATIVE_INTERFACE, &mFmpSample);
  if (EFI_ERROR(Status)) {
    // No half-installed instance: the handle goes with its device path.
    gBS->UninstallProtocolInterface(Handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &mDevicePath);
  }
  return Status;
}

} // namespace

EFI_DRIVER_ENTRY_POINT(FmpSampleEntry)
