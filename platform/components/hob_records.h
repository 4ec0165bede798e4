// Builders for the records earlier boot phases hand over in HOBs: SMBIOS structures and FVI lists,
// laid out byte for byte as the board driver reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/firmware_services/board_guids.h"
#include "common/firmware_services/efi_types.h"
#include "platform/text/efi_text.h"

namespace emu::board {

// An SMBIOS structure: formatted area after the 4-byte header, then its strings.
struct SmbiosRecordSpec {
  uint8_t Type = 0;
  uint16_t Handle = 0;
  std::vector<uint8_t> Fields; // formatted area after type, length and handle
  std::vector<std::string> Strings;
};
// The structure's bytes: header with length 4 + Fields, the fields, the string set (two NULs when
// empty).
std::vector<uint8_t> EncodeSmbiosRecord(const SmbiosRecordSpec& Record);

// Type 1, system information (SMBIOS 2.4 layout, 27 bytes).
struct SystemInformation {
  std::string Manufacturer, ProductName, Version, SerialNumber, SkuNumber, Family;
  EFI_GUID Uuid{};
  uint8_t WakeUpType = 6; // power switch
};
SmbiosRecordSpec SystemInformationRecord(const SystemInformation& Info);

// Type 2, baseboard information (15 bytes, no contained objects).
struct BaseboardInformation {
  std::string Manufacturer, Product, Version, SerialNumber, AssetTag, LocationInChassis;
  uint8_t FeatureFlags = 0x01; // hosting board
  uint16_t ChassisHandle = 0;
  uint8_t BoardType = 0x0A; // motherboard
};
SmbiosRecordSpec BaseboardRecord(const BaseboardInformation& Info);

// One component of an FVI list; string numbers are assigned in list order (name, then value).
struct FviComponent {
  std::string Name;
  std::string Value; // empty: no value string
  uint8_t Major = 0, Minor = 0, Revision = 0;
  uint16_t Build = 0;
};
// Data of a gFviRecordHobGuid HOB: 4 unused bytes, count, entries, string set.
std::vector<uint8_t> EncodeFviHobData(const std::vector<FviComponent>& Components);

// GUIDs in registry form, for scenario files and the report.
using emu::GuidText;
using emu::ParseGuid;

} // namespace emu::board
