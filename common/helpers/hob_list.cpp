// Locates the HOB list in the configuration table and keeps it for the life of the driver.
#include "common/helpers/hob_list.h"

#include "common/helpers/configuration_table.h"

VOID* mHobList = nullptr;

VOID* HobListHead() {
  if (mHobList == nullptr) {
    VOID* Table = nullptr;
    if (!EFI_ERROR(FindConfigurationTable(&EFI_HOB_LIST_GUID, &Table))) {
      mHobList = Table;
    }
  }
  return mHobList;
}
