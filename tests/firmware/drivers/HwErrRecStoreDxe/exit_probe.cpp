// The probe the store's status-code handler runs at the exit-boot-services progress code, when
// the companion asks for it: the calls a handler there might make (LocateProtocol, SMBIOS
// GetNext, GetTime, QueryVariableInfo, FreePool with the memory map read around it), through the
// firmware's own services, each with its status and the interrupt flag around it.
#include "common/firmware_services/protocols/smbios.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/drivers/HwErrRecStoreDxe/hw_err_rec_store.h"

namespace {

VOID* mProbeBlock = nullptr;
// Room for the memory map; the probe allocates nothing.
UINT8 mMap[32 * 1024];

STORE_PROBE* ProbeStart(STORE_SERVICE Service) {
  if (mStoreLog.ProbeCount >= STORE_PROBES) {
    return nullptr;
  }
  STORE_PROBE* Probe = &mStoreLog.Probes[mStoreLog.ProbeCount++];
  Probe->Service = Service;
  Probe->InterruptsOn = InterruptsEnabled();
  return Probe;
}

VOID ProbeEnd(STORE_PROBE* Probe, EFI_STATUS Status) {
  if (Probe != nullptr) {
    Probe->InterruptsOnAfter = InterruptsEnabled();
    Probe->Status = Status;
  }
}

EFI_STATUS MapKey(UINT64* Key) {
  UINTN Size = sizeof(mMap);
  UINTN MapKeyValue = 0;
  UINTN DescriptorSize = 0;
  UINT32 Version = 0;
  EFI_STATUS Status = gBS->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(mMap),
                                        &MapKeyValue, &DescriptorSize, &Version);
  *Key = MapKeyValue;
  return Status;
}

} // namespace

VOID PrepareExitProbe() {
  mFirmware.AllocatePool(EfiBootServicesData, STORE_PROBE_POOL_SIZE, &mProbeBlock);
}

VOID RunExitProbe() {
  VOID* Interface = nullptr;
  STORE_PROBE* Probe = ProbeStart(StoreLocateProtocol);
  EFI_STATUS Status = mFirmware.LocateProtocol(&EFI_SMBIOS_PROTOCOL_GUID, nullptr, &Interface);
  ProbeEnd(Probe, Status);
  if (!EFI_ERROR(Status)) {
    auto* Smbios = static_cast<EFI_SMBIOS_PROTOCOL*>(Interface);
    EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
    EFI_SMBIOS_TABLE_HEADER* Record = nullptr;
    Probe = ProbeStart(StoreSmbiosGetNext);
    ProbeEnd(Probe, Smbios->GetNext(Smbios, &Handle, nullptr, &Record, nullptr));
  }
  EFI_TIME Time = {};
  Probe = ProbeStart(StoreGetTime);
  ProbeEnd(Probe, mFirmware.GetTime(&Time, nullptr));
  UINT64 Storage = 0;
  UINT64 Remaining = 0;
  UINT64 Maximum = 0;
  Probe = ProbeStart(StoreQueryVariableInfo);
  ProbeEnd(Probe,
           mFirmware.QueryVariableInfo(EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                           EFI_VARIABLE_RUNTIME_ACCESS,
                                       &Storage, &Remaining, &Maximum));
  Probe = ProbeStart(StoreGetMemoryMap);
  ProbeEnd(Probe, MapKey(&mStoreLog.MapKeyBeforeFree));
  if (mProbeBlock != nullptr) {
    Probe = ProbeStart(StoreFreePool);
    ProbeEnd(Probe, mFirmware.FreePool(mProbeBlock));
    mProbeBlock = nullptr;
    Probe = ProbeStart(StoreGetMemoryMap);
    ProbeEnd(Probe, MapKey(&mStoreLog.MapKeyAfterFree));
  }
}
