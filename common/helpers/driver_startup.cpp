// Shared start-up: service pointers, HOB list, timer stall.
#include "common/helpers/driver_startup.h"

#include "common/firmware_services/services.h"
#include "common/helpers/hob_list.h"
#include "common/helpers/timer_calibration.h"

VOID DriverStartup(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  StoreServicePointers(ImageHandle, SystemTable);
  HobListHead();
  TimerStartupCalibration();
}
