// The ACPI table protocol of the platform: installs copies of tables in memory below 4 GiB,
// lists them in the root table (XSDT or RSDT) that the RSDP names, and removes them by key.
// Drivers may read and patch the installed copies in place, as on real firmware.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/firmware_services/layouts/acpi.h"
#include "common/firmware_services/protocols/acpi_table.h"
#include "platform/protocols/protocol_environment.h"

namespace emu {

inline constexpr size_t kAcpiArenaSize = 256 * 1024;
inline constexpr size_t kAcpiRootEntries = 32;

class AcpiTableProtocol {
public:
  // RsdpRevision 0 builds an ACPI 1.0 RSDP with an RSDT; 2 and above an RSDP with an XSDT only.
  AcpiTableProtocol(ProtocolEnvironment Environment, uint8_t RsdpRevision);
  ~AcpiTableProtocol();
  AcpiTableProtocol(const AcpiTableProtocol&) = delete;
  AcpiTableProtocol& operator=(const AcpiTableProtocol&) = delete;

  EFI_ACPI_TABLE_PROTOCOL* Interface() { return &mInterface.Protocol; }
  void* Rsdp() const { return mRsdp; }
  bool UsesXsdt() const { return mXsdt; }
  EFI_ACPI_DESCRIPTION_HEADER* Root() const { return mRoot; }
  // The installed tables, in the root table's order.
  std::vector<const EFI_ACPI_DESCRIPTION_HEADER*> Tables() const;
  uint32_t Installs() const { return mInstalls; }
  uint32_t Uninstalls() const { return mUninstalls; }

  // The members, also for the platform's own tables. Size must equal the table's Length.
  EFI_STATUS Install(const void* Table, size_t Size, UINTN* Key);
  EFI_STATUS Uninstall(UINTN Key);
  // The bytes from Pointer to the end of the ACPI area; 0 outside it.
  size_t RoomAt(const void* Pointer) const;
  // Memory in the ACPI area for a table the root does not list (the FPDT's boot table).
  void* Reserve(size_t Size);

private:
  struct Binding {
    EFI_ACPI_TABLE_PROTOCOL Protocol;
    AcpiTableProtocol* Self;
  };
  struct Installed {
    UINTN Key;
    EFI_ACPI_DESCRIPTION_HEADER* Table;
  };
  static AcpiTableProtocol& From(EFI_ACPI_TABLE_PROTOCOL* This) {
    return *reinterpret_cast<Binding*>(This)->Self;
  }
  static EFI_STATUS EFIAPI InstallEntry(EFI_ACPI_TABLE_PROTOCOL* This, const VOID* Table,
                                        UINTN Size, UINTN* Key);
  static EFI_STATUS EFIAPI UninstallEntry(EFI_ACPI_TABLE_PROTOCOL* This, UINTN Key);
  // Rewrites the root's entries and Length from mInstalled, then both checksums.
  void Publish();

  ProtocolEnvironment mEnvironment;
  Binding mInterface;
  uint8_t* mArena = nullptr;
  size_t mArenaUsed = 0;
  void* mRsdp = nullptr;
  EFI_ACPI_DESCRIPTION_HEADER* mRoot = nullptr;
  bool mXsdt = true;
  std::vector<Installed> mInstalled;
  UINTN mNextKey = 1;
  uint32_t mInstalls = 0;
  uint32_t mUninstalls = 0;
};

// The 8-bit sum of the bytes; zero for a table whose checksum is right.
uint8_t AcpiByteSum(const uint8_t* Bytes, size_t Length);

} // namespace emu
