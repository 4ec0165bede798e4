// Looks a vendor table up in the system table's configuration table.
#include "common/helpers/configuration_table.h"

#include "common/base/memory.h"
#include "common/firmware_services/services.h"

// Walks the entries in order and stops at the first match, so later duplicates are not reached.
// The result is cleared beforehand, which leaves it null on both not-found paths.
EFI_STATUS FindConfigurationTable(const EFI_GUID* Guid, VOID** Table) {
  *Table = nullptr;
  if (gST->ConfigurationTable == nullptr) {
    return EFI_NOT_FOUND;
  }
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid(&gST->ConfigurationTable[Index].VendorGuid, Guid)) {
      *Table = gST->ConfigurationTable[Index].VendorTable;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}
