// Opening an adapter and searching its supported types, shared by the adapter collectors.
#include "board/telemetry/adapter_lookup.h"

#include "common/base/bounded_reader.h"
#include "common/base/memory.h"
#include "common/firmware_services/services.h"
#include "common/helpers/pool.h"

// Gets the adapter information protocol from a handle, null when the handle lacks it, and tests
// whether an adapter's supported-type list holds a given GUID. The pointer obtained here is what
// AdapterSupports calls through unchecked, so a null result must be stopped in between.
EFI_ADAPTER_INFORMATION_PROTOCOL* OpenAdapter(EFI_HANDLE Handle) {
  VOID* Interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &EFI_ADAPTER_INFORMATION_PROTOCOL_GUID, &Interface))) {
    return nullptr;
  }
  return static_cast<EFI_ADAPTER_INFORMATION_PROTOCOL*>(Interface);
}

BOOLEAN AdapterSupports(EFI_ADAPTER_INFORMATION_PROTOCOL* Adapter, const EFI_GUID* Type,
                        EFI_STATUS* Status) {
  EFI_GUID* Types = nullptr;
  UINTN Count = 0;
  EFI_STATUS Result = Adapter->GetSupportedTypes(Adapter, &Types, &Count);
  if (Status != nullptr) {
    *Status = Result;
  }
  BOOLEAN Found = FALSE;
  // The bound keeps Count * sizeof(EFI_GUID) from wrapping; a failed call, a null list or an
  // oversized count leaves the answer FALSE.
  if (!EFI_ERROR(Result) && Types != nullptr && Count <= ~0ULL / sizeof(EFI_GUID)) {
    const BOUNDED_READER List = MakeReader(Types, Count * sizeof(EFI_GUID));
    for (UINTN Index = 0; Index < Count && !Found; Index++) {
      EFI_GUID Listed;
      ReaderReadBytes(&List, Index * sizeof(EFI_GUID), &Listed, sizeof(Listed));
      Found = CompareGuid(&Listed, Type);
    }
  }
  if (Types != nullptr) {
    PoolFree(Types);
  }
  return Found;
}
