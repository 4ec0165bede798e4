// PMC data block into ACPI NVS: eight groups of six consecutive PMC registers, the groups 48
// bytes apart from 0x1000, read one at a time; the page's address goes into the platform NVS
// area only when all were read.
#include "board/policies/pmc_data_block.h"

#include "common/base/memory.h"
#include "common/firmware_services/efi_memory.h"
#include "common/firmware_services/protocols/platform_nvs_area.h"
#include "common/firmware_services/services.h"

static constexpr UINT32 PMC_DATA_FIRST_REGISTER = 0x1000;
static constexpr UINT32 PMC_DATA_GROUP_VALUES = 6;
static constexpr UINT32 PMC_DATA_GROUP_STRIDE = 48;
static constexpr EFI_PHYSICAL_ADDRESS PMC_DATA_PAGE_LIMIT = 0xFFFFFFFF;

static PLATFORM_NVS_AREA_PROTOCOL* mPlatformNvsAreaProtocol = nullptr;
static UINT8* mPlatformNvsArea = nullptr;

// PMC register offset of value Index.
static UINT32 PmcDataRegister(UINT32 Index) {
  return PMC_DATA_FIRST_REGISTER + PMC_DATA_GROUP_STRIDE * (Index / PMC_DATA_GROUP_VALUES) +
         4 * (Index % PMC_DATA_GROUP_VALUES);
}

VOID PublishPmcDataBlock() {
  VOID* Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&PlatformNvsAreaProtocol, nullptr, &Interface)) ||
      Interface == nullptr) {
    return;
  }
  mPlatformNvsAreaProtocol = static_cast<PLATFORM_NVS_AREA_PROTOCOL*>(Interface);
  mPlatformNvsArea = static_cast<UINT8*>(mPlatformNvsAreaProtocol->Area);
  if (mPlatformNvsArea == nullptr) {
    return; // no area to point at the page: nothing to publish
  }
  EFI_PHYSICAL_ADDRESS Page = PMC_DATA_PAGE_LIMIT;
  if (EFI_ERROR(gBS->AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS, 1, &Page))) {
    return;
  }
  UINT32* Values = reinterpret_cast<UINT32*>(static_cast<UINTN>(Page));
  ZeroMem(Values, PMC_DATA_VALUES * sizeof(UINT32));
  for (UINT32 Index = 0; Index < PMC_DATA_VALUES; Index++) {
    UINT32 Request[4] = {PmcDataRegister(Index), 0, 0, 0};
    UINT32 Reply[4] = {};
    if (EFI_ERROR(PmcIpcCommand(Request, Reply))) {
      return; // the page keeps what was read; the area is not pointed at it
    }
    Values[Index] = Reply[0];
  }
  UINT32 Address = static_cast<UINT32>(Page);
  CopyMem(mPlatformNvsArea + PLATFORM_NVS_PMC_DATA_BLOCK_ADDRESS_OFFSET, &Address, sizeof(Address));
}
