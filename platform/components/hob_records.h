// Builders for the records earlier boot phases hand over in HOBs: SMBIOS structures and FVI lists,
// laid out byte for byte as the board driver reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/firmware_services/efi_types.h"

namespace emu::board {

// The GUID HOB names the board driver looks for.
inline constexpr EFI_GUID gTscFrequencyHobGuid = {
    0x3FCA54F6, 0xE1A2, 0x4B20, {0xBE, 0x76, 0x92, 0x6B, 0x4B, 0x48, 0xBF, 0xAA}};
inline constexpr EFI_GUID gSmbiosRecordHobGuid = {
    0x798E722E, 0x15B2, 0x4E13, {0x8A, 0xE9, 0x6B, 0xA3, 0x0F, 0xF7, 0xF1, 0x67}};
inline constexpr EFI_GUID gFviRecordHobGuid = {
    0x947C974A, 0xC5AA, 0x48A2, {0xA4, 0x77, 0x1A, 0x4C, 0x9F, 0x52, 0xE7, 0x82}};
inline constexpr EFI_GUID gSetupRewriteHobGuid = {
    0x74A81EAA, 0x033C, 0x4783, {0xBE, 0x2B, 0x84, 0x85, 0x74, 0xA6, 0x97, 0xB7}};
inline constexpr EFI_GUID gSetupVariableGuid = {
    0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};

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

// GUID text in registry form 8-4-4-4-12, upper case.
std::string GuidText(const EFI_GUID& Guid);
bool ParseGuid(const std::string& Text, EFI_GUID* Guid);

} // namespace emu::board
