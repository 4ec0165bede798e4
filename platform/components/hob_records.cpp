// Byte layouts of the SMBIOS structures and FVI lists that scenarios hand over in HOBs.
#include "platform/components/hob_records.h"

#include <cstdio>
#include <cstring>

namespace emu::board {
namespace {

// Appends a string to the set and returns its number; an empty string is "none" (0).
uint8_t AddString(std::vector<std::string>& Strings, const std::string& Text) {
  // Returning before the push keeps an empty text out of the set, where its lone NUL would read as
  // the end of the strings.
  if (Text.empty()) {
    return 0;
  }
  Strings.push_back(Text);
  // The size after the push is the 1-based number of the new string, which leaves 0 free for
  // "none". Equal texts are not merged: each gets its own number.
  return static_cast<uint8_t>(Strings.size());
}

// Low byte first: 0x1234 is appended as 34 12.
void PutU16(std::vector<uint8_t>& Out, uint16_t Value) {
  Out.push_back(static_cast<uint8_t>(Value));
  Out.push_back(static_cast<uint8_t>(Value >> 8));
}

} // namespace

std::vector<uint8_t> EncodeSmbiosRecord(const SmbiosRecordSpec& Record) {
  // The length byte covers the header and the fields but not the strings, so the 23 field bytes of
  // a type 1 record give 27. A reader finds the strings by skipping that many bytes.
  std::vector<uint8_t> Out{Record.Type, static_cast<uint8_t>(4 + Record.Fields.size())};
  PutU16(Out, Record.Handle);
  Out.insert(Out.end(), Record.Fields.begin(), Record.Fields.end());
  for (const auto& Text : Record.Strings) {
    Out.insert(Out.end(), Text.begin(), Text.end());
    Out.push_back(0);
  }
  // After at least one string, its own NUL and the closing NUL below already form the double NUL.
  // An empty set needs this extra one to end the same way.
  if (Record.Strings.empty()) {
    Out.push_back(0);
  }
  Out.push_back(0);
  return Out;
}

SmbiosRecordSpec SystemInformationRecord(const SystemInformation& Info) {
  SmbiosRecordSpec Record{.Type = 1};
  auto& F = Record.Fields;
  // The order of these calls fixes both the field offsets and the string numbers. With an empty
  // manufacturer, that field holds 0 and the product name becomes string 1.
  F.push_back(AddString(Record.Strings, Info.Manufacturer));
  F.push_back(AddString(Record.Strings, Info.ProductName));
  F.push_back(AddString(Record.Strings, Info.Version));
  F.push_back(AddString(Record.Strings, Info.SerialNumber));
  uint8_t Uuid[16];
  std::memcpy(Uuid, &Info.Uuid, sizeof(Uuid)); // SMBIOS keeps the first three fields little-endian
  F.insert(F.end(), Uuid, Uuid + sizeof(Uuid));
  F.push_back(Info.WakeUpType);
  F.push_back(AddString(Record.Strings, Info.SkuNumber));
  F.push_back(AddString(Record.Strings, Info.Family));
  return Record;
}

SmbiosRecordSpec BaseboardRecord(const BaseboardInformation& Info) {
  SmbiosRecordSpec Record{.Type = 2};
  auto& F = Record.Fields;
  F.push_back(AddString(Record.Strings, Info.Manufacturer));
  F.push_back(AddString(Record.Strings, Info.Product));
  F.push_back(AddString(Record.Strings, Info.Version));
  F.push_back(AddString(Record.Strings, Info.SerialNumber));
  F.push_back(AddString(Record.Strings, Info.AssetTag));
  F.push_back(Info.FeatureFlags);
  F.push_back(AddString(Record.Strings, Info.LocationInChassis));
  PutU16(F, Info.ChassisHandle);
  F.push_back(Info.BoardType);
  F.push_back(0); // no contained object handles
  return Record;
}

std::vector<uint8_t> EncodeFviHobData(const std::vector<FviComponent>& Components) {
  std::vector<uint8_t> Out(4, 0);
  Out.push_back(static_cast<uint8_t>(Components.size()));
  // One set serves the whole list, so numbering runs on across entries: two components with both
  // name and value get 1, 2 and then 3, 4.
  std::vector<std::string> Strings;
  for (const auto& Component : Components) {
    // Each entry takes 7 bytes: two string numbers, three version bytes and a 16-bit build. The
    // strings therefore start at offset 5 + 7 * count, and their texts must wait until the last
    // entry is written.
    Out.push_back(AddString(Strings, Component.Name));
    Out.push_back(AddString(Strings, Component.Value));
    Out.push_back(Component.Major);
    Out.push_back(Component.Minor);
    Out.push_back(Component.Revision);
    PutU16(Out, Component.Build);
  }
  for (const auto& Text : Strings) {
    Out.insert(Out.end(), Text.begin(), Text.end());
    Out.push_back(0);
  }
  if (Strings.empty()) {
    Out.push_back(0);
  }
  Out.push_back(0);
  return Out;
}

} // namespace emu::board
