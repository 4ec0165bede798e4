// A test driver for a firmware image: the firmware performance table a platform's performance
// driver would publish, which stock firmware lacks. Its basic boot performance table, in reserved
// memory that outlives boot services, reports a fixed start of the OS loader's image.
#include "common/base/memory.h"
#include "common/firmware_services/efi_memory.h"
#include "common/firmware_services/image_entry.h"
#include "common/firmware_services/protocols/acpi_table.h"
#include "common/firmware_services/services.h"

namespace {

// The boot time the table reports, in nanoseconds (the runs expect it).
constexpr UINT64 kOsLoaderStartImageStart = 2000;

// Basic boot performance table: signature "FBPT", length 56, then one basic boot record (type 2,
// length 48, revision 2) whose OsLoaderLoadImageStart and OsLoaderStartImageStart lie at 24
// and 32.
constexpr UINT8 kBasicBootTable[56] = {'F',  'B',  'P',  'T',  0x38, 0x00, 0x00, 0x00,
                                       0x02, 0x00, 0x30, 0x02, 0x00, 0x00, 0x00, 0x00};
constexpr UINTN kOsLoaderLoadImageStartOffset = 24;
constexpr UINTN kOsLoaderStartImageStartOffset = 32;

// FPDT, revision 1, 52 bytes: the ACPI header, then one basic boot performance table pointer
// record (type 0, length 16, revision 1) with the table's address at 44.
constexpr UINT8 kFpdtHeader[36] = {'F',  'P', 'D', 'T', 0x34, 0x00, 0x00, 0x00, 0x01,
                                   0x00, 'B', 'O', 'C', 'H',  'S',  ' ',  'S',  'T',
                                   'A',  'N', 'D', 'I', 'N',  ' ',  0x01, 0x00, 0x00,
                                   0x00, 'D', 'X', 'E', 'S',  0x01, 0x00, 0x00, 0x00};
constexpr UINTN kFpdtSize = 52;
constexpr UINT8 kPointerRecord[4] = {0x00, 0x00, 0x10, 0x01};
constexpr UINTN kFpdtPointerOffset = 44;

VOID Put64(UINT8* Where, UINT64 Value) {
  for (UINTN Index = 0; Index < 8; Index++) {
    Where[Index] = static_cast<UINT8>(Value >> (8 * Index));
  }
}

EFI_STATUS EFIAPI PlatformFpdtEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
  StoreServicePointers(ImageHandle, SystemTable);
  EFI_ACPI_TABLE_PROTOCOL* AcpiTable = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&EFI_ACPI_TABLE_PROTOCOL_GUID, nullptr,
                                          reinterpret_cast<VOID**>(&AcpiTable));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID* Memory = nullptr;
  Status = gBS->AllocatePool(EfiReservedMemoryType, sizeof(kBasicBootTable), &Memory);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto* Basic = static_cast<UINT8*>(Memory);
  CopyMem(Basic, kBasicBootTable, sizeof(kBasicBootTable));
  Put64(Basic + kOsLoaderLoadImageStartOffset, kOsLoaderStartImageStart / 2);
  Put64(Basic + kOsLoaderStartImageStartOffset, kOsLoaderStartImageStart);

  UINT8 Fpdt[kFpdtSize] = {};
  CopyMem(Fpdt, kFpdtHeader, sizeof(kFpdtHeader));
  CopyMem(Fpdt + sizeof(kFpdtHeader), kPointerRecord, sizeof(kPointerRecord));
  Put64(Fpdt + kFpdtPointerOffset, reinterpret_cast<UINTN>(Memory));
  UINT8 Sum = 0;
  for (UINTN Index = 0; Index < sizeof(Fpdt); Index++) {
    Sum = static_cast<UINT8>(Sum + Fpdt[Index]);
  }
  Fpdt[9] = static_cast<UINT8>(0x100 - Sum);
  UINTN Key = 0;
  Status = AcpiTable->InstallAcpiTable(AcpiTable, Fpdt, sizeof(Fpdt), &Key);
  if (EFI_ERROR(Status)) {
    gBS->FreePool(Memory);
    return Status;
  }
  // The tables belong to the firmware now; the image need not stay.
  return EFI_ABORTED;
}

} // namespace

EFI_DRIVER_ENTRY_POINT(PlatformFpdtEntry)
