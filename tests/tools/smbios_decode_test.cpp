// The report's SMBIOS decoding of processor and cache information: every enumerated and bit field
// by the SMBIOS standard's names, checked against dmidecode on the same export and on records
// built here for the values the reference board does not use.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/tools/tool_run.h"
#include "tools/smbios_decode.h"

namespace {

using Json = nlohmann::ordered_json;

// A field's text without the raw value the report gives beside a name: "1.1 V (0x8B)" -> "1.1 V".
std::string WithoutRaw(const std::string& Text) {
  return std::regex_replace(Text, std::regex(R"( \(0x[0-9A-F]+\)$)"), "");
}

// dmidecode's "Label: value" lines of each structure, by handle.
std::map<std::string, std::map<std::string, std::string>> DmidecodeFields(const std::string& Out) {
  std::map<std::string, std::map<std::string, std::string>> Fields;
  std::string Handle;
  std::istringstream Lines(Out);
  std::smatch Match;
  for (std::string Line; std::getline(Lines, Line);) {
    if (std::regex_search(Line, Match, std::regex(R"(^Handle (0x[0-9A-F]{4}),)"))) {
      Handle = Match[1];
    } else if (std::regex_match(Line, Match, std::regex(R"(^\t([^\t:]+): (.+)$)"))) {
      Fields[Handle][Match[1]] = Match[2];
    }
  }
  return Fields;
}

TEST(SmbiosDecode, ProcessorAndCacheFieldsReadAsDmidecodeReadsThem) {
  TempFolder Folder;
  const std::string Out = (Folder.Path / "out").string();
  ASSERT_EQ(RunBootTool("--boots 1 --export " + Out).Status, 0);
  ToolRun Dump =
      RunCommand(std::string(DXE_DMIDECODE) + " --from-dump " + Out + "/smbios.bin -t 4 -t 7");
  ASSERT_EQ(Dump.Status, 0) << Dump.Out;
  auto Theirs = DmidecodeFields(Dump.Out);
  std::ifstream Report(Out + "/report.json");
  const Json Structures = Json::parse(Report)["boots"][0]["smbios"];
  // Our field name, dmidecode's label for it.
  const std::vector<std::pair<std::string, std::string>> Processor = {
      {"Processor Type", "Type"},
      {"Signature", "Signature"},
      {"Voltage", "Voltage"},
      {"External Clock", "External Clock"},
      {"Max Speed", "Max Speed"},
      {"Current Speed", "Current Speed"},
      {"Status", "Status"},
      {"Processor Upgrade", "Upgrade"},
      {"L1 Cache Handle", "L1 Cache Handle"},
      {"Core Count", "Core Count"},
      {"Thread Count", "Thread Count"}};
  const std::vector<std::pair<std::string, std::string>> Cache = {
      {"Cache Configuration", "Configuration"},
      {"Operational Mode", "Operational Mode"},
      {"Location", "Location"},
      {"Current SRAM Type", "Installed SRAM Type"},
      {"Error Correction Type", "Error Correction Type"},
      {"System Cache Type", "System Type"},
      {"Associativity", "Associativity"}};
  size_t Compared = 0;
  for (const auto& S : Structures) {
    const int Type = S["type"];
    if (Type != 4 && Type != 7) {
      continue;
    }
    std::map<std::string, std::string> Ours;
    for (const auto& Field : S["fields"]) {
      Ours[Field[0]] = WithoutRaw(Field[1]);
    }
    const auto& Dmi = Theirs[S["handle"]];
    for (const auto& [Mine, Label] : Type == 4 ? Processor : Cache) {
      ASSERT_TRUE(Dmi.count(Label)) << Label << " in " << S["handle"];
      EXPECT_EQ(Ours[Mine], Dmi.at(Label)) << Mine << " of " << S["handle"];
      ++Compared;
    }
  }
  EXPECT_EQ(Compared, 2 * 11 + 6 * 7u);
}

// A type-4 record of 48 bytes: offsets as the standard lays them out.
std::vector<uint8_t> ProcessorRecord(std::map<size_t, std::vector<uint8_t>> Bytes) {
  std::vector<uint8_t> R(48, 0);
  R[0] = 4;
  R[1] = 48;
  for (const auto& [Offset, Values] : Bytes) {
    std::copy(Values.begin(), Values.end(), R.begin() + static_cast<long>(Offset));
  }
  R.push_back(0);
  R.push_back(0);
  return R;
}

std::map<std::string, std::string> FieldsOf(const std::vector<uint8_t>& Record) {
  std::map<std::string, std::string> Out;
  const Json Decoded = dxe_tools::DecodeSmbiosStructure(Record);
  for (const auto& Field : Decoded["fields"]) {
    Out[Field[0]] = Field[1];
  }
  return Out;
}

TEST(SmbiosDecode, ProcessorValuesByTheStandardsTables) {
  const struct {
    std::map<size_t, std::vector<uint8_t>> Bytes;
    std::string Field, Text;
  } Cases[] = {
      // Bit 7 clear: the low bits name the voltages supported.
      {{{17, {0x06}}}, "Voltage", "3.3 V, 2.9 V (0x06)"},
      {{{17, {0x00}}}, "Voltage", "Unknown (0x00)"},
      {{{17, {0x8C}}}, "Voltage", "1.2 V (0x8C)"},
      {{{24, {0x01}}}, "Status", "Unpopulated (0x01)"},
      {{{24, {0x43}}}, "Status", "Populated, Disabled By BIOS (0x43)"},
      {{{24, {0x45}}}, "Status", "Populated, Reserved (0x45)"},
      // 0xFE defers to Processor Family 2, which names families past 0xFF.
      {{{6, {0xFE}}, {40, {0x01, 0x01}}}, "Processor Family", "see Processor Family 2 (0xFE)"},
      {{{6, {0xFE}}, {40, {0x01, 0x01}}}, "Processor Family 2", "ARMv8 (0x0101)"},
      {{{6, {0xCD}}}, "Processor Family", "Intel Core i5 processor (0xCD)"},
      {{{6, {0x6B}}}, "Processor Family", "AMD Zen Processor Family (0x6B)"},
      {{{6, {0x16}}}, "Processor Family", "0x16"},
      {{{25, {0x40}}}, "Processor Upgrade", "Socket LGA1700 (0x40)"},
      {{{26, {0xFF, 0xFF}}}, "L1 Cache Handle", "Not Provided"},
      {{{35, {0xFF}}, {42, {0x00, 0x01}}}, "Core Count", "255 (see the two-byte count)"},
      {{{35, {0xFF}}, {42, {0x00, 0x01}}}, "Core Count 2", "256"},
      {{{46, {0xFF, 0xFF}}}, "Thread Count 2", "Reserved (0xFFFF)"},
      {{{20, {0x00, 0x00}}}, "Max Speed", "Unknown"},
      {{{38, {0x06, 0x02}}},
       "Processor Characteristics",
       "Unknown, 64-bit capable, Arm64 SoC ID (0x0206)"},
      {{{38, {0x00, 0x00}}}, "Processor Characteristics", "None (0x0000)"},
      // The x86 signature: family 0xF adds the extended family, and takes the extended model.
      {{{5, {3}}, {6, {0x6B}}, {8, {0x10, 0x0F, 0x87, 0x00, 0x01, 0x00, 0x00, 0x00}}},
       "Signature",
       "Type 0, Family 23, Model 113, Stepping 0"},
      {{{5, {3}}, {6, {0x6B}}, {8, {0x10, 0x0F, 0x87, 0x00, 0x01, 0x00, 0x00, 0x00}}},
       "Flags",
       "FPU"},
  };
  for (const auto& C : Cases) {
    auto Fields = FieldsOf(ProcessorRecord(C.Bytes));
    EXPECT_EQ(Fields[C.Field], C.Text) << C.Field;
  }
  // No signature for a family whose processor ID is no x86 signature.
  EXPECT_FALSE(
      FieldsOf(ProcessorRecord({{5, {3}}, {6, {0xFE}}, {40, {0x01, 0x01}}})).count("Signature"));
}

TEST(SmbiosDecode, CacheValuesByTheStandardsTables) {
  // Level 2, socketed, external, disabled, write through; sizes in 64 KiB units.
  std::vector<uint8_t> R = {7,    19,   0,    0,    0,  0x29, 0x00, 0x10, 0x80, 0x08, 0x80,
                            0x0C, 0x00, 0x40, 0x00, 15, 6,    3,    14,   0,    0};
  auto Fields = FieldsOf(R);
  EXPECT_EQ(Fields["Cache Configuration"], "Disabled, Socketed, Level 2 (0x0029)");
  EXPECT_EQ(Fields["Operational Mode"], "Write Through");
  EXPECT_EQ(Fields["Location"], "External");
  EXPECT_EQ(Fields["Maximum Cache Size"], "1024 KiB");
  EXPECT_EQ(Fields["Installed Size"], "512 KiB");
  EXPECT_EQ(Fields["Supported SRAM Type"], "Non-burst, Burst (0x000C)");
  EXPECT_EQ(Fields["Current SRAM Type"], "Asynchronous (0x0040)");
  EXPECT_EQ(Fields["Cache Speed"], "15 ns");
  EXPECT_EQ(Fields["Error Correction Type"], "Multi-bit ECC (0x06)");
  EXPECT_EQ(Fields["System Cache Type"], "Instruction (0x03)");
  EXPECT_EQ(Fields["Associativity"], "20-way Set-associative (0x0E)");
  EXPECT_FALSE(Fields.count("Maximum Cache Size 2"));
}

} // namespace
