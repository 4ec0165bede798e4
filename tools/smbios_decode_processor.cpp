// Field-by-field decoding of processor (type 4) and cache (type 7) information: every enumerated
// and bit field by the names the SMBIOS standard gives, beside the value as it stands.
#include "tools/smbios_fields.h"
#include "tools/smbios_tables.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

constexpr SmbiosName kProcessorTypes[] = {
    {1, "Other"},          {2, "Unknown"},       {3, "Central Processor"},
    {4, "Math Processor"}, {5, "DSP Processor"}, {6, "Video Processor"}};
// Processor status, bits 2:0.
constexpr SmbiosName kCpuStatus[] = {
    {0, "Unknown"},          {1, "Enabled"}, {2, "Disabled By User"},
    {3, "Disabled By BIOS"}, {4, "Idle"},    {7, "Other"}};
// Processor characteristics, by bit.
constexpr SmbiosName kCharacteristics[] = {{1, "Unknown"},
                                           {2, "64-bit capable"},
                                           {3, "Multi-Core"},
                                           {4, "Hardware Thread"},
                                           {5, "Execute Protection"},
                                           {6, "Enhanced Virtualization"},
                                           {7, "Power/Performance Control"},
                                           {8, "128-bit Capable"},
                                           {9, "Arm64 SoC ID"}};
// Legacy voltage, by bit.
constexpr SmbiosName kLegacyVoltages[] = {{0, "5.0 V"}, {1, "3.3 V"}, {2, "2.9 V"}};
// Supported and current SRAM type, by bit.
constexpr SmbiosName kSramTypes[] = {{0, "Other"},       {1, "Unknown"},        {2, "Non-burst"},
                                     {3, "Burst"},       {4, "Pipeline Burst"}, {5, "Synchronous"},
                                     {6, "Asynchronous"}};
constexpr SmbiosName kErrorCorrection[] = {{1, "Other"},          {2, "Unknown"},
                                           {3, "None"},           {4, "Parity"},
                                           {5, "Single-bit ECC"}, {6, "Multi-bit ECC"}};
constexpr SmbiosName kSystemCacheTypes[] = {
    {1, "Other"}, {2, "Unknown"}, {3, "Instruction"}, {4, "Data"}, {5, "Unified"}};
constexpr SmbiosName kAssociativity[] = {{1, "Other"},
                                         {2, "Unknown"},
                                         {3, "Direct Mapped"},
                                         {4, "2-way Set-associative"},
                                         {5, "4-way Set-associative"},
                                         {6, "Fully Associative"},
                                         {7, "8-way Set-associative"},
                                         {8, "16-way Set-associative"},
                                         {9, "12-way Set-associative"},
                                         {10, "24-way Set-associative"},
                                         {11, "32-way Set-associative"},
                                         {12, "48-way Set-associative"},
                                         {13, "64-way Set-associative"},
                                         {14, "20-way Set-associative"}};
constexpr SmbiosName kCacheLocations[] = {
    {0, "Internal"}, {1, "External"}, {2, "Reserved"}, {3, "Unknown"}};
constexpr SmbiosName kOperationalModes[] = {
    {0, "Write Through"}, {1, "Write Back"}, {2, "Varies With Memory Address"}, {3, "Unknown"}};

// The feature flags (CPUID leaf 1, EDX) in the upper half of an x86 processor ID, by bit.
constexpr SmbiosName kX86Flags[] = {
    {0, "FPU"},    {1, "VME"},  {2, "DE"},    {3, "PSE"},  {4, "TSC"},     {5, "MSR"},
    {6, "PAE"},    {7, "MCE"},  {8, "CX8"},   {9, "APIC"}, {11, "SEP"},    {12, "MTRR"},
    {13, "PGE"},   {14, "MCA"}, {15, "CMOV"}, {16, "PAT"}, {17, "PSE-36"}, {18, "PSN"},
    {19, "CLFSH"}, {21, "DS"},  {22, "ACPI"}, {23, "MMX"}, {24, "FXSR"},   {25, "SSE"},
    {26, "SSE2"},  {27, "SS"},  {28, "HTT"},  {29, "TM"},  {31, "PBE"}};

// Families whose processor ID is not the x86 signature and feature flags.
bool IsX86Family(uint64_t Family) {
  return !(Family >= 0x100 && Family <= 0x102) && Family != 0x118 && Family != 0x119 &&
         !(Family >= 0x200 && Family <= 0x202) && Family != 0x258 &&
         !(Family >= 0x20 && Family <= 0x27) && !(Family >= 0x30 && Family <= 0x37) &&
         !(Family >= 0x40 && Family <= 0x45) && !(Family >= 0x50 && Family <= 0x58) &&
         !(Family >= 0x60 && Family <= 0x65) && !(Family >= 0x90 && Family <= 0x96) &&
         !(Family >= 0xC8 && Family <= 0xCC) && Family != 0xB4 && Family != 0x01 && Family != 0x02;
}

// The x86 signature (CPUID leaf 1, EAX): the family and model with their extended parts.
std::string X86Signature(uint64_t Eax) {
  uint64_t Family = (Eax >> 8) & 0xF, Model = (Eax >> 4) & 0xF;
  if (Family == 0xF) {
    Family += (Eax >> 20) & 0xFF;
  }
  if (Family == 0x6 || Family >= 0xF) {
    Model |= ((Eax >> 16) & 0xF) << 4;
  }
  return "Type " + std::to_string((Eax >> 12) & 3) + ", Family " + std::to_string(Family) +
         ", Model " + std::to_string(Model) + ", Stepping " + std::to_string(Eax & 0xF);
}

// "Name (0xC6)", or the value alone when the standard names none.
std::string Named(const char* Name, uint64_t Value, int Digits) {
  std::string Hex = SmbiosHex(Value, Digits);
  return Name != nullptr ? std::string(Name) + " (" + Hex + ")" : Hex;
}

void AddEnum(Json& Fields, const SmbiosFormatted& F, const char* Field, size_t Offset, size_t Width,
             std::span<const SmbiosName> Table) {
  if (F.Has(Offset, Width)) {
    uint64_t Value = F.Get(Offset, Width);
    Fields.push_back(
        {Field, Named(SmbiosNameOf(Table, Value), Value, static_cast<int>(2 * Width))});
  }
}

void AddBits(Json& Fields, const SmbiosFormatted& F, const char* Field, size_t Offset, size_t Width,
             std::span<const SmbiosName> Table) {
  if (F.Has(Offset, Width)) {
    uint64_t Value = F.Get(Offset, Width);
    std::string Names = SmbiosBitNames(Table, Value);
    Fields.push_back(
        {Field, (Names.empty() ? "None" : Names) + " (" + SmbiosHex(Value, 2 * Width) + ")"});
  }
}

// A speed or clock in MHz; 0 is unknown.
void AddMegahertz(Json& Fields, const SmbiosFormatted& F, const char* Field, size_t Offset) {
  if (F.Has(Offset, 2)) {
    uint64_t Value = F.Get(Offset, 2);
    Fields.push_back({Field, Value == 0 ? "Unknown" : std::to_string(Value) + " MHz"});
  }
}

// A count whose one-byte form says 0xFF "see the two-byte field", and whose two-byte form
// reserves 0xFFFF; 0 is unknown in both.
void AddCount(Json& Fields, const SmbiosFormatted& F, const char* Field, size_t Offset,
              size_t Width) {
  if (F.Has(Offset, Width)) {
    uint64_t Value = F.Get(Offset, Width);
    std::string Text = std::to_string(Value);
    if (Value == 0) {
      Text = "Unknown (0)";
    } else if (Width == 1 && Value == 0xFF) {
      Text = "255 (see the two-byte count)";
    } else if (Width == 2 && Value == 0xFFFF) {
      Text = "Reserved (0xFFFF)";
    }
    Fields.push_back({Field, Text});
  }
}

// A handle of a cache information structure; 0xFFFF says the processor has no such cache.
void AddCacheHandle(Json& Fields, const SmbiosFormatted& F, const char* Field, size_t Offset) {
  if (F.Has(Offset, 2)) {
    uint64_t Value = F.Get(Offset, 2);
    Fields.push_back({Field, Value == 0xFFFF ? "Not Provided" : SmbiosHex(Value, 4)});
  }
}

// Bit 7 set: bits 6:0 are ten times the voltage; else the bits name the voltages supported.
std::string VoltageText(uint64_t Value) {
  std::string Hex = " (" + SmbiosHex(Value, 2) + ")";
  if ((Value & 0x80) != 0) {
    uint64_t Tenths = Value & 0x7F;
    return std::to_string(Tenths / 10) + "." + std::to_string(Tenths % 10) + " V" + Hex;
  }
  std::string Names = SmbiosBitNames(kLegacyVoltages, Value);
  return (Names.empty() ? "Unknown" : Names) + Hex;
}

// Bit 6: socket populated; bits 2:0: the processor's state.
std::string StatusText(uint64_t Value) {
  std::string Hex = " (" + SmbiosHex(Value, 2) + ")";
  if ((Value & 0x40) == 0) {
    return "Unpopulated" + Hex;
  }
  const char* State = SmbiosNameOf(kCpuStatus, Value & 7);
  return std::string("Populated, ") + (State != nullptr ? State : "Reserved") + Hex;
}

// A cache size: the top bit set counts 64 KiB units, else 1 KiB units.
std::string CacheSize(uint64_t Value, unsigned Bits) {
  uint64_t Granular = uint64_t{1} << (Bits - 1);
  uint64_t KiB = (Value & Granular) != 0 ? (Value & (Granular - 1)) * 64 : Value;
  return std::to_string(KiB) + " KiB";
}

void AddCacheConfiguration(Json& Fields, const SmbiosFormatted& F) {
  if (!F.Has(5, 2)) {
    return;
  }
  uint64_t Value = F.Get(5, 2);
  Fields.push_back({"Cache Configuration",
                    std::string((Value & 0x80) != 0 ? "Enabled" : "Disabled") +
                        ((Value & 0x08) != 0 ? ", Socketed" : ", Not Socketed") + ", Level " +
                        std::to_string((Value & 7) + 1) + " (" + SmbiosHex(Value, 4) + ")"});
  Fields.push_back({"Operational Mode", SmbiosNameOf(kOperationalModes, (Value >> 8) & 3)});
  Fields.push_back({"Location", SmbiosNameOf(kCacheLocations, (Value >> 5) & 3)});
}

} // namespace

void DecodeProcessorInformation(Json& Out, const SmbiosFormatted& F) {
  Json Fields = Json::array();
  F.AddString(Fields, "Socket Designation", 4);
  AddEnum(Fields, F, "Processor Type", 5, 1, kProcessorTypes);
  if (F.Has(6, 1)) {
    uint64_t Family = F.Get(6, 1);
    Fields.push_back({"Processor Family", Named(SmbiosProcessorFamily(Family), Family, 2)});
  }
  F.AddString(Fields, "Manufacturer", 7);
  F.AddNumber(Fields, "Processor ID", 8, 8, true);
  if (F.Has(8, 8) && F.Has(6, 1) && F.Get(5, 1) == 3) {
    uint64_t Family = F.Get(6, 1) == 0xFE && F.Has(40, 2) ? F.Get(40, 2) : F.Get(6, 1);
    if (IsX86Family(Family)) {
      Fields.push_back({"Signature", X86Signature(F.Get(8, 4))});
      std::string Flags = SmbiosBitNames(kX86Flags, F.Get(12, 4));
      Fields.push_back({"Flags", Flags.empty() ? "None" : Flags});
    }
  }
  F.AddString(Fields, "Version", 16);
  if (F.Has(17, 1)) {
    Fields.push_back({"Voltage", VoltageText(F.Get(17, 1))});
  }
  AddMegahertz(Fields, F, "External Clock", 18);
  AddMegahertz(Fields, F, "Max Speed", 20);
  AddMegahertz(Fields, F, "Current Speed", 22);
  if (F.Has(24, 1)) {
    Fields.push_back({"Status", StatusText(F.Get(24, 1))});
  }
  if (F.Has(25, 1)) {
    uint64_t Upgrade = F.Get(25, 1);
    Fields.push_back({"Processor Upgrade", Named(SmbiosProcessorUpgrade(Upgrade), Upgrade, 2)});
  }
  AddCacheHandle(Fields, F, "L1 Cache Handle", 26);
  AddCacheHandle(Fields, F, "L2 Cache Handle", 28);
  AddCacheHandle(Fields, F, "L3 Cache Handle", 30);
  F.AddString(Fields, "Serial Number", 32);
  F.AddString(Fields, "Asset Tag", 33);
  F.AddString(Fields, "Part Number", 34);
  AddCount(Fields, F, "Core Count", 35, 1);
  AddCount(Fields, F, "Core Enabled", 36, 1);
  AddCount(Fields, F, "Thread Count", 37, 1);
  AddBits(Fields, F, "Processor Characteristics", 38, 2, kCharacteristics);
  if (F.Has(40, 2)) {
    uint64_t Family = F.Get(40, 2);
    Fields.push_back({"Processor Family 2", Named(SmbiosProcessorFamily(Family), Family, 4)});
  }
  AddCount(Fields, F, "Core Count 2", 42, 2);
  AddCount(Fields, F, "Core Enabled 2", 44, 2);
  AddCount(Fields, F, "Thread Count 2", 46, 2);
  Out["fields"] = Fields;
}

void DecodeCacheInformation(Json& Out, const SmbiosFormatted& F) {
  Json Fields = Json::array();
  F.AddString(Fields, "Socket Designation", 4);
  AddCacheConfiguration(Fields, F);
  if (F.Has(7, 2)) {
    Fields.push_back({"Maximum Cache Size", CacheSize(F.Get(7, 2), 16)});
  }
  if (F.Has(9, 2)) {
    Fields.push_back({"Installed Size", CacheSize(F.Get(9, 2), 16)});
  }
  AddBits(Fields, F, "Supported SRAM Type", 11, 2, kSramTypes);
  AddBits(Fields, F, "Current SRAM Type", 13, 2, kSramTypes);
  if (F.Has(15, 1)) {
    uint64_t Speed = F.Get(15, 1);
    Fields.push_back({"Cache Speed", Speed == 0 ? "Unknown" : std::to_string(Speed) + " ns"});
  }
  AddEnum(Fields, F, "Error Correction Type", 16, 1, kErrorCorrection);
  AddEnum(Fields, F, "System Cache Type", 17, 1, kSystemCacheTypes);
  AddEnum(Fields, F, "Associativity", 18, 1, kAssociativity);
  if (F.Has(19, 4)) {
    Fields.push_back({"Maximum Cache Size 2", CacheSize(F.Get(19, 4), 32)});
  }
  if (F.Has(23, 4)) {
    Fields.push_back({"Installed Cache Size 2", CacheSize(F.Get(23, 4), 32)});
  }
  Out["fields"] = Fields;
}

} // namespace dxe_tools
