// Finding ACPI tables through the RSDP and the XSDT, and the companion's FPDT.
#include "tests/firmware/companion/telemetry_acpi.h"

#include "common/base/memory.h"
#include "common/firmware_services/protocols/acpi_table.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/companion/console_line.h"

namespace {

// 8868E871-E4F1-11D3-BC22-0080C73C8881, the configuration-table name of an ACPI 2.0 RSDP.
constexpr EFI_GUID kAcpi20Table = {
    0x8868E871, 0xE4F1, 0x11D3, {0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81}};
constexpr UINTN kRsdpRevisionOffset = 15;
constexpr UINTN kRsdpXsdtOffset = 24;
constexpr UINTN kHeaderSize = 36;
// The XSDT's entries are 64-bit table addresses from offset 36.
constexpr UINTN kXsdtEntrySize = 8;

UINT32 Read32(const UINT8* Bytes) {
  return Bytes[0] | (Bytes[1] << 8) | (Bytes[2] << 16) | (static_cast<UINT32>(Bytes[3]) << 24);
}

UINT64 Read64(const UINT8* Bytes) {
  return Read32(Bytes) | (static_cast<UINT64>(Read32(Bytes + 4)) << 32);
}

// The basic boot performance table ("FBPT", 56 bytes): its header, then the firmware basic boot
// performance record (type 2, length 48, revision 2) whose OsLoaderStartImageStart is at 32.
constexpr UINT8 kBasicBootTable[56] = {'F',  'B',  'P',  'T',  0x38, 0x00, 0x00, 0x00,
                                       0x02, 0x00, 0x30, 0x02, 0x00, 0x00, 0x00, 0x00};
constexpr UINTN kOsLoaderLoadImageStartOffset = 24;
constexpr UINTN kOsLoaderStartImageStartOffset = 32;
// The FPDT (52 bytes, revision 1) with one basic boot performance table pointer record (type 0,
// length 16, revision 1) whose address is at table offset 44.
constexpr UINT8 kFpdtHeader[] = {'F',  'P', 'D', 'T', 0x34, 0x00, 0x00, 0x00, 0x01,
                                 0x00, 'B', 'O', 'C', 'H',  'S',  ' ',  'C',  'O',
                                 'M',  'P', 'A', 'N', 'I',  'O',  0x01, 0x00, 0x00,
                                 0x00, 'D', 'X', 'E', 'S',  0x01, 0x00, 0x00, 0x00};
static_assert(sizeof(kFpdtHeader) == 36);
constexpr UINTN kFpdtSize = 52;
constexpr UINTN kFpdtPointerOffset = 44;

} // namespace

VOID PutLittleEndian(UINT8* Bytes, UINT64 Value, UINTN Size) {
  for (UINTN Index = 0; Index < Size; Index++) {
    Bytes[Index] = static_cast<UINT8>(Value >> (8 * Index));
  }
}

UINT8 ByteSum(const VOID* Bytes, UINTN Length) {
  UINT8 Sum = 0;
  for (UINTN Index = 0; Index < Length; Index++) {
    Sum = static_cast<UINT8>(Sum + static_cast<const UINT8*>(Bytes)[Index]);
  }
  return Sum;
}

const EFI_ACPI_DESCRIPTION_HEADER* CompanionXsdt() {
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (!CompareGuid(&gST->ConfigurationTable[Index].VendorGuid, &kAcpi20Table)) {
      continue;
    }
    const auto* Rsdp = static_cast<const UINT8*>(gST->ConfigurationTable[Index].VendorTable);
    if (Rsdp == nullptr || CompareMem(Rsdp, "RSD PTR ", 8) != 0 || Rsdp[kRsdpRevisionOffset] < 2) {
      return nullptr;
    }
    const UINT64 Xsdt = Read64(Rsdp + kRsdpXsdtOffset);
    return reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER*>(static_cast<UINTN>(Xsdt));
  }
  return nullptr;
}

EFI_ACPI_DESCRIPTION_HEADER* CompanionFindTable(const CHAR8* Signature) {
  const auto* Xsdt = reinterpret_cast<const UINT8*>(CompanionXsdt());
  if (Xsdt == nullptr || CompareMem(Xsdt, "XSDT", 4) != 0) {
    return nullptr;
  }
  const UINT32 Length = Read32(Xsdt + 4);
  for (UINTN Offset = kHeaderSize; Offset + kXsdtEntrySize <= Length; Offset += kXsdtEntrySize) {
    auto* Table =
        reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER*>(static_cast<UINTN>(Read64(Xsdt + Offset)));
    if (Table != nullptr && CompareMem(Table, Signature, 4) == 0) {
      return Table;
    }
  }
  return nullptr;
}

VOID InstallFpdtIfMissing(UINT64 Nanoseconds) {
  if (CompanionFindTable("FPDT") != nullptr) {
    ReportCheck(FALSE, "stock firmware has no FPDT (it has one: the expected boot time is unknown)",
                nullptr);
    return;
  }
  // The boot performance table lies in reserved memory, which outlives the companion and the
  // exit from boot services, as the firmware's own would.
  VOID* Memory = nullptr;
  EFI_STATUS Status = gBS->AllocatePool(EfiReservedMemoryType, sizeof(kBasicBootTable), &Memory);
  VOID* Interface = nullptr;
  if (!EFI_ERROR(Status)) {
    auto* Basic = static_cast<UINT8*>(Memory);
    CopyMem(Basic, kBasicBootTable, sizeof(kBasicBootTable));
    PutLittleEndian(Basic + kOsLoaderLoadImageStartOffset, Nanoseconds / 2, 8);
    PutLittleEndian(Basic + kOsLoaderStartImageStartOffset, Nanoseconds, 8);
    Status = gBS->LocateProtocol(&EFI_ACPI_TABLE_PROTOCOL_GUID, nullptr, &Interface);
  }
  if (!EFI_ERROR(Status)) {
    UINT8 Fpdt[kFpdtSize] = {};
    CopyMem(Fpdt, kFpdtHeader, sizeof(kFpdtHeader));
    PutLittleEndian(Fpdt + kHeaderSize, 0x01100000, 4); // record type 0, length 16, revision 1
    PutLittleEndian(Fpdt + kFpdtPointerOffset, reinterpret_cast<UINTN>(Memory), 8);
    Fpdt[9] = static_cast<UINT8>(0x100 - ByteSum(Fpdt, sizeof(Fpdt)));
    UINTN Key = 0;
    Status = static_cast<EFI_ACPI_TABLE_PROTOCOL*>(Interface)->InstallAcpiTable(
        static_cast<EFI_ACPI_TABLE_PROTOCOL*>(Interface), Fpdt, sizeof(Fpdt), &Key);
  }
  CONSOLE_LINE Detail;
  LineStart(&Detail);
  LineAscii(&Detail, "status ");
  LineHex(&Detail, Status, 1);
  LineAscii(&Detail, ", boot time ");
  LineDecimal(&Detail, Nanoseconds);
  LineAscii(&Detail, " ns");
  ReportCheck(!EFI_ERROR(Status) && CompanionFindTable("FPDT") != nullptr,
              "stock firmware has no FPDT; the companion's is installed", &Detail);
}
