// Field-by-field decoding of processor (type 4) and cache (type 7) information.
#include "tools/smbios_fields.h"

namespace dxe_tools {
namespace {

// A 16-bit cache size: bit 15 set counts 64 KiB units, else 1 KiB units.
std::string CacheSize16(uint64_t Value) {
  // Bit 15 picks the unit and is masked off before scaling, so 0x0200 gives "512 KiB" while 0x8200
  // gives 512 * 64, "32768 KiB".
  uint64_t KiB = (Value & 0x8000) != 0 ? (Value & 0x7FFF) * 64 : Value;
  return std::to_string(KiB) + " KiB";
}

// A 32-bit cache size: bit 31 set counts 64 KiB units, else 1 KiB units.
std::string CacheSize32(uint64_t Value) {
  // The product is formed in 64 bits because a large count of 64 KiB units times 64 no longer fits
  // in 32. For example, 0x80000800 gives 2048 * 64, "131072 KiB".
  uint64_t KiB = (Value & 0x80000000) != 0 ? (Value & 0x7FFFFFFF) * 64 : Value;
  return std::to_string(KiB) + " KiB";
}

} // namespace

// Offsets count from the start of the structure, header included, which is why the first field
// sits at 4. Each Add call checks its own range against the area, so a shorter structure just
// yields fewer rows.
void DecodeProcessorInformation(nlohmann::ordered_json& Out, const SmbiosFormatted& F) {
  // Starting from an explicit array keeps "fields" an empty list, not null, when the area holds
  // none of the rows.
  nlohmann::ordered_json Fields = nlohmann::ordered_json::array();
  F.AddString(Fields, "Socket Designation", 4);
  F.AddNumber(Fields, "Processor Type", 5, 1, true);
  F.AddNumber(Fields, "Processor Family", 6, 1, true);
  F.AddString(Fields, "Manufacturer", 7);
  // The eight bytes are read as one little-endian number, so the byte at offset 8 ends up as the
  // last two of the 16 hex digits.
  F.AddNumber(Fields, "Processor ID", 8, 8, true);
  F.AddString(Fields, "Version", 16);
  F.AddNumber(Fields, "Voltage", 17, 1, true);
  F.AddNumber(Fields, "External Clock", 18, 2, false, " MHz");
  F.AddNumber(Fields, "Max Speed", 20, 2, false, " MHz");
  F.AddNumber(Fields, "Current Speed", 22, 2, false, " MHz");
  F.AddNumber(Fields, "Status", 24, 1, true);
  F.AddNumber(Fields, "Processor Upgrade", 25, 1, true);
  F.AddNumber(Fields, "L1 Cache Handle", 26, 2, true);
  F.AddNumber(Fields, "L2 Cache Handle", 28, 2, true);
  F.AddNumber(Fields, "L3 Cache Handle", 30, 2, true);
  F.AddString(Fields, "Serial Number", 32);
  F.AddString(Fields, "Asset Tag", 33);
  F.AddString(Fields, "Part Number", 34);
  F.AddNumber(Fields, "Core Count", 35, 1, false);
  F.AddNumber(Fields, "Core Enabled", 36, 1, false);
  F.AddNumber(Fields, "Thread Count", 37, 1, false);
  F.AddNumber(Fields, "Processor Characteristics", 38, 2, true);
  F.AddNumber(Fields, "Processor Family 2", 40, 2, true);
  F.AddNumber(Fields, "Core Count 2", 42, 2, false);
  F.AddNumber(Fields, "Core Enabled 2", 44, 2, false);
  F.AddNumber(Fields, "Thread Count 2", 46, 2, false);
  Out["fields"] = Fields;
}

void DecodeCacheInformation(nlohmann::ordered_json& Out, const SmbiosFormatted& F) {
  nlohmann::ordered_json Fields = nlohmann::ordered_json::array();
  F.AddString(Fields, "Socket Designation", 4);
  // Get indexes the area without a bounds check, so Has must pass first with the same offset and
  // width.
  if (F.Has(5, 2)) {
    uint64_t Configuration = F.Get(5, 2);
    // The low three bits hold the level less one and bit 7 the enabled state: 0x0181 reads "0x0181
    // (level 2, enabled)".
    Fields.push_back(
        {"Cache Configuration", SmbiosHex(Configuration, 4) + " (level " +
                                    std::to_string((Configuration & 7) + 1) +
                                    ((Configuration & 0x80) != 0 ? ", enabled)" : ", disabled)")});
  }
  if (F.Has(7, 2)) {
    Fields.push_back({"Maximum Cache Size", CacheSize16(F.Get(7, 2))});
  }
  if (F.Has(9, 2)) {
    Fields.push_back({"Installed Size", CacheSize16(F.Get(9, 2))});
  }
  F.AddNumber(Fields, "Supported SRAM Type", 11, 2, true);
  F.AddNumber(Fields, "Current SRAM Type", 13, 2, true);
  F.AddNumber(Fields, "Cache Speed", 15, 1, false, " ns");
  F.AddNumber(Fields, "Error Correction Type", 16, 1, true);
  F.AddNumber(Fields, "System Cache Type", 17, 1, true);
  F.AddNumber(Fields, "Associativity", 18, 1, true);
  // The 32-bit sizes get rows of their own beside the 16-bit ones, and neither replaces the other.
  if (F.Has(19, 4)) {
    Fields.push_back({"Maximum Cache Size 2", CacheSize32(F.Get(19, 4))});
  }
  if (F.Has(23, 4)) {
    Fields.push_back({"Installed Cache Size 2", CacheSize32(F.Get(23, 4))});
  }
  Out["fields"] = Fields;
}

} // namespace dxe_tools
