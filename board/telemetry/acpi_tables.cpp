// The RSDP, the root table and the tables it lists, all read as outside data.
#include "board/telemetry/acpi_tables.h"

#include "common/base/bounded_reader.h"
#include "common/firmware_services/services.h"
#include "common/helpers/configuration_table.h"

EFI_ACPI_TABLE_PROTOCOL* mAcpiTable = nullptr;

inline constexpr UINTN RSDP_REVISION_1_SIZE = 20;
inline constexpr UINT8 RSDP_REVISION_XSDT = 2;

EFI_ACPI_DESCRIPTION_HEADER* FindAcpiRootFromRsdp() {
  VOID* Table = nullptr;
  // The ACPI 2.0 entry is tried first because its RSDP can carry an XSDT; the ACPI 1.0 entry is
  // the fallback.
  if (EFI_ERROR(FindConfigurationTable(&EFI_ACPI_20_TABLE_GUID, &Table)) || Table == nullptr) {
    if (EFI_ERROR(FindConfigurationTable(&ACPI_TABLE_GUID, &Table)) || Table == nullptr) {
      return nullptr;
    }
  }
  // A revision-0 RSDP is only 20 bytes long: its XSDT field is read only from revision 2 on.
  BOUNDED_READER Rsdp = MakeReader(Table, sizeof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER));
  UINT8 Revision = 0;
  UINT64 Xsdt = 0;
  UINT32 Rsdt = 0;
  ReaderRead8(&Rsdp, offsetof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER, Revision), &Revision);
  ReaderRead32(&Rsdp, offsetof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER, RsdtAddress), &Rsdt);
  if (Revision >= RSDP_REVISION_XSDT) {
    ReaderRead64(&Rsdp, offsetof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER, XsdtAddress), &Xsdt);
    // A zero XSDT address falls through to the RSDT even on revision 2 or later.
    if (Xsdt != 0) {
      return reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER*>(static_cast<UINTN>(Xsdt));
    }
  }
  // Proves at build time that the unconditional RsdtAddress read above stays within even the
  // 20-byte RSDP.
  static_assert(offsetof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER, RsdtAddress) + 4 <=
                RSDP_REVISION_1_SIZE);
  return Rsdt != 0 ? reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER*>(static_cast<UINTN>(Rsdt))
                   : nullptr;
}

EFI_ACPI_DESCRIPTION_HEADER* GetAcpiRootTable() {
  VOID* Interface = nullptr;
  // Cleared first so that a failed lookup leaves no pointer from an earlier call. It stays set
  // when only the root table is missing.
  mAcpiTable = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&EFI_ACPI_TABLE_PROTOCOL_GUID, nullptr, &Interface)) ||
      Interface == nullptr) {
    return nullptr;
  }
  mAcpiTable = static_cast<EFI_ACPI_TABLE_PROTOCOL*>(Interface);
  return FindAcpiRootFromRsdp();
}

UINT32 AcpiTableLength(const EFI_ACPI_DESCRIPTION_HEADER* Table) {
  if (Table == nullptr) {
    return 0;
  }
  // Length is not known yet, so the reader spans the fixed header alone.
  BOUNDED_READER Header = MakeReader(Table, sizeof(EFI_ACPI_DESCRIPTION_HEADER));
  UINT32 Length = 0;
  ReaderRead32(&Header, offsetof(EFI_ACPI_DESCRIPTION_HEADER, Length), &Length);
  return Length >= sizeof(EFI_ACPI_DESCRIPTION_HEADER) ? Length : 0;
}

EFI_ACPI_DESCRIPTION_HEADER* FindAcpiTable(const EFI_ACPI_DESCRIPTION_HEADER* Root,
                                           UINT32 Signature) {
  UINT32 Length = AcpiTableLength(Root);
  if (Length == 0) {
    return nullptr;
  }
  BOUNDED_READER Table = MakeReader(Root, Length);
  UINT32 RootSignature = 0;
  ReaderRead32(&Table, 0, &RootSignature);
  // Any signature other than the RSDT's is walked with 8-byte entries.
  const UINTN EntrySize =
      RootSignature == EFI_ACPI_RSDT_SIGNATURE ? ACPI_RSDT_ENTRY_SIZE : ACPI_XSDT_ENTRY_SIZE;
  // ReaderHas needs the whole entry inside the root, so a partial one at the end is dropped. With
  // a 36-byte header and Length 52, an RSDT yields four entries and an XSDT two.
  for (UINTN Offset = sizeof(EFI_ACPI_DESCRIPTION_HEADER); ReaderHas(&Table, Offset, EntrySize);
       Offset += EntrySize) {
    UINT64 Address = 0;
    if (EntrySize == ACPI_RSDT_ENTRY_SIZE) {
      UINT32 Narrow = 0;
      ReaderRead32(&Table, Offset, &Narrow);
      Address = Narrow;
    } else {
      ReaderRead64(&Table, Offset, &Address);
    }
    if (Address == 0) {
      continue;
    }
    auto* Entry = reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER*>(static_cast<UINTN>(Address));
    // Only the four signature bytes are read here; the entry's own Length is unchecked, so callers
    // get it through AcpiTableLength.
    BOUNDED_READER EntryHeader = MakeReader(Entry, sizeof(UINT32));
    UINT32 EntrySignature = 0;
    ReaderRead32(&EntryHeader, 0, &EntrySignature);
    // The first match ends the walk, so later tables with the same signature are not reached.
    if (EntrySignature == Signature) {
      return Entry;
    }
  }
  return nullptr;
}

VOID AcpiTableChecksum(UINT8* Table, UINTN Length) {
  // Zeroed before summing so that the old checksum does not count. Length must cover this byte and
  // stay within the buffer.
  Table[offsetof(EFI_ACPI_DESCRIPTION_HEADER, Checksum)] = 0;
  UINT8 Sum = 0;
  for (UINTN Index = 0; Index < Length; Index++) {
    Sum = static_cast<UINT8>(Sum + Table[Index]);
  }
  // The sum wraps at 256, so its negation brings the total to zero: bytes adding up to 0x1F0 leave
  // Sum at 0xF0, and 0x10 is stored.
  Table[offsetof(EFI_ACPI_DESCRIPTION_HEADER, Checksum)] = static_cast<UINT8>(0 - Sum);
}
