// The runtime part of the firmware core: time from the start time plus virtual time, the
// monotonic count, the reset that ends a boot, capsules handed over for the next boot, the end of
// boot services and the switch to virtual addresses.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/firmware_services/efi_runtime_services.h"

namespace emu {

class Core;

class RuntimeService {
public:
  explicit RuntimeService(Core& Owner) : mCore(Owner) {}

  EFI_STATUS GetTime(EFI_TIME* Time, EFI_TIME_CAPABILITIES* Capabilities);
  EFI_STATUS SetTime(EFI_TIME* Time);
  uint64_t NextMonotonicCount() { return ++mMonotonicCount; }
  uint32_t NextHighMonotonicCount(); // the new high half; the low half starts again at 0
  void ResetSystem(EFI_RESET_TYPE Type, EFI_STATUS Status, UINTN DataSize, const void* Data);
  EFI_STATUS ConvertPointer(UINTN Disposition, void** Address);
  // Capsules handed over at run time (runtime_capsule.cpp): checked against the header array and
  // the scatter-gather list; a persistent one is kept whole for the next boot.
  EFI_STATUS UpdateCapsule(EFI_CAPSULE_HEADER** Headers, UINTN Count,
                           EFI_PHYSICAL_ADDRESS ScatterGatherList);
  EFI_STATUS QueryCapsuleCapabilities(EFI_CAPSULE_HEADER** Headers, UINTN Count,
                                      UINT64* MaximumCapsuleSize, EFI_RESET_TYPE* ResetType);
  const std::vector<std::vector<uint8_t>>& PersistedCapsules() const { return mPersisted; }
  // SetVirtualAddressMap from an image: refused, only the loader makes this call.
  EFI_STATUS SetVirtualAddressMapCall();

  // The platform's loader: the end of boot services (its group, then the hooks) and the switch
  // to virtual addresses (its group, whose notifications may convert pointers).
  void AddExitBootServicesHook(std::function<void()> Hook);
  EFI_STATUS ExitBootServices();
  EFI_STATUS SetVirtualAddressMap();
  bool BootServicesEnded() const { return mBootServicesEnded; }
  bool InExitBootServices() const { return mInExitBootServices; }
  // From the moment ExitBootServices is entered: its group, the platform's hooks and all that
  // follows. Runtime services leave the boot-services TPL rules behind from here on.
  bool ExitBootServicesStarted() const { return mExitBootServicesStarted; }
  bool InVirtualAddressChange() const { return mInVirtualAddressChange; }

private:
  Core& mCore;
  bool mBootServicesEnded = false;
  bool mInExitBootServices = false;
  bool mExitBootServicesStarted = false;
  bool mInVirtualAddressChange = false;
  bool mVirtualMapSet = false;
  std::vector<std::function<void()>> mExitBootServicesHooks;
  // The checks UpdateCapsule and QueryCapsuleCapabilities share, on each header of the array.
  EFI_STATUS CheckCapsules(EFI_CAPSULE_HEADER** Headers, UINTN Count, bool* Persist) const;

  uint64_t mMonotonicCount = 0;
  std::vector<std::vector<uint8_t>> mPersisted;
  int64_t mTimeOffsetSeconds = 0; // SetTime's shift of the clock
};

} // namespace emu
