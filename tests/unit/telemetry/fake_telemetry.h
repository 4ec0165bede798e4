// A fake firmware for the telemetry code: handles with adapter-information, device-path and
// firmware-management instances, an ACPI table protocol whose installed tables an XSDT lists,
// variables with deletion and QueryVariableInfo, GetTime, and SMBIOS GetNext.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/firmware_services/protocols/acpi_table.h"
#include "common/firmware_services/protocols/adapter_information.h"
#include "common/firmware_services/protocols/firmware_management.h"
#include "common/firmware_services/protocols/rsc_handler.h"
#include "common/firmware_services/protocols/smbios.h"
#include "tests/unit/helpers/fake_firmware.h"

namespace fake {

using Bytes = std::vector<uint8_t>;

struct Adapter {
  EFI_ADAPTER_INFORMATION_PROTOCOL Protocol; // first: the interface pointer finds the adapter
  std::vector<std::pair<EFI_GUID, Bytes>> Blocks;
  Bytes DevicePath; // none when empty
  EFI_STATUS SupportedTypesStatus = EFI_SUCCESS;
  size_t GrowBy = 0; // each GetInformation hands out this many more bytes than the last
  size_t Calls = 0;
};

struct Fmp {
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL Protocol; // first
  EFI_GUID ImageTypeId;
  EFI_STATUS InfoStatus = EFI_SUCCESS;
  bool SizeQuerySucceeds = false; // answers the size query with success and writes nothing
};

class Telemetry : public Firmware {
public:
  Telemetry();
  ~Telemetry();

  // Handles, in creation order.
  Adapter& AddAdapter(Bytes DevicePath);
  Fmp& AddFmp(const EFI_GUID& ImageTypeId);

  // ACPI: the root table and every table installed, in order.
  EFI_ACPI_TABLE_PROTOCOL Acpi{};
  std::map<UINTN, Bytes> Installed; // by key
  UINTN NextKey = 1;
  EFI_STATUS UninstallStatus = EFI_SUCCESS;
  Bytes OemId = {'B', 'O', 'A', 'R', 'D', '1'};
  uint64_t OemTableId = 0x3132333435363738;
  // Adds a table of the firmware's own (FPDT and the like) to the root.
  void AddFirmwareTable(Bytes Table);
  // The installed table with this signature, or none.
  Bytes* Table(const char* Signature);
  void RebuildRoot();

  // Variables: QueryVariableInfo's answer and the clock.
  EFI_STATUS QueryStatus = EFI_SUCCESS;
  uint64_t MaximumVariableSize = 0x8000;
  EFI_TIME Time{2024, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0};
  EFI_STATUS TimeStatus = EFI_SUCCESS;
  int LocateProtocolCalls = 0;

  // SMBIOS: structures GetNext walks, in order.
  std::vector<Bytes> SmbiosRecords;
  EFI_SMBIOS_PROTOCOL Smbios{};

  // The status-code handler protocol: what was unregistered.
  EFI_RSC_HANDLER_PROTOCOL Rsc{};
  std::vector<EFI_RSC_HANDLER_CALLBACK> Unregistered;

  // A variable's bytes, or none.
  const Bytes* Var(const std::u16string& Name, const EFI_GUID& Guid) const;

  struct Handle {
    std::vector<std::pair<EFI_GUID, void*>> Protocols;
  };
  std::vector<std::unique_ptr<Handle>> Handles;
  std::vector<std::unique_ptr<Adapter>> Adapters;
  std::vector<std::unique_ptr<Fmp>> Fmps;
  std::vector<Bytes> FirmwareTables;
  Bytes Root;
  Bytes Rsdp;

  static Telemetry* Now;
};

// Test data helpers.
Bytes Le(uint64_t Value, int Size);
void Append(Bytes& To, const Bytes& More);
Bytes GuidBytes(const EFI_GUID& Guid);
// A telemetry entry: a 40-byte head of Fill, then the UCS-2 text and its NUL.
Bytes Entry(uint8_t Fill, const std::u16string& Text);
// An adapter information block: byte 3 the flag, bytes 4-19 the GUID, then Data from byte 28.
Bytes InfoBlock(uint8_t HealthFlag, const EFI_GUID& Guid, const Bytes& Data);
// The device path whose first node is ACPI PciRoot(0x0), then PCI, then the end.
Bytes PciRootPath();
// The ACPI table's 8-bit sum.
uint8_t Sum(const Bytes& Table);

} // namespace fake
