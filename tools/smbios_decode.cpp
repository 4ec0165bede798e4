// Field-by-field decoding of the SMBIOS structures the drivers add (types 4 and 7 in
// smbios_decode_processor.cpp).
#include "tools/smbios_decode.h"

#include <cstdio>
#include <string>
#include <vector>

#include "tools/smbios_fields.h"

namespace dxe_tools {
namespace {

using Formatted = SmbiosFormatted;

void DecodeSystemInformation(nlohmann::ordered_json& Out, const Formatted& F) {
  nlohmann::ordered_json Fields = nlohmann::ordered_json::array();
  F.AddString(Fields, "Manufacturer", 4);
  F.AddString(Fields, "Product Name", 5);
  F.AddString(Fields, "Version", 6);
  F.AddString(Fields, "Serial Number", 7);
  if (F.Has(8, 16)) {
    // The first three fields are little-endian, the rest in byte order.
    char Text[40];
    const uint8_t* U = F.Area.data() + 8;
    // Bytes 33 22 11 00 at offset 8 print as 00112233, while U[8] to U[15] print as they are
    // stored. The text is 32 digits and 4 dashes, 37 characters with the NUL, and fits the buffer.
    std::snprintf(Text, sizeof(Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(F.Get(8, 4)), static_cast<unsigned>(F.Get(12, 2)),
                  static_cast<unsigned>(F.Get(14, 2)), U[8], U[9], U[10], U[11], U[12], U[13],
                  U[14], U[15]);
    Fields.push_back({"UUID", Text});
  }
  if (F.Has(24, 1)) {
    static constexpr const char* kWake[] = {"Reserved",     "Other",      "Unknown",
                                            "APM Timer",    "Modem Ring", "LAN Remote",
                                            "Power Switch", "PCI PME#",   "AC Power Restored"};
    uint64_t Wake = F.Get(24, 1);
    // A value past the end of the table, such as 9, is shown in hex instead of being used as an
    // index.
    Fields.push_back({"Wake-up Type", Wake < std::size(kWake) ? kWake[Wake] : SmbiosHex(Wake, 2)});
  }
  F.AddString(Fields, "SKU Number", 25);
  F.AddString(Fields, "Family", 26);
  Out["fields"] = Fields;
}

void DecodeBaseboard(nlohmann::ordered_json& Out, const Formatted& F) {
  nlohmann::ordered_json Fields = nlohmann::ordered_json::array();
  F.AddString(Fields, "Manufacturer", 4);
  F.AddString(Fields, "Product Name", 5);
  F.AddString(Fields, "Version", 6);
  F.AddString(Fields, "Serial Number", 7);
  F.AddString(Fields, "Asset Tag", 8);
  if (F.Has(9, 1)) {
    uint64_t Flags = F.Get(9, 1);
    static constexpr const char* kFlags[] = {"hosting board", "requires a daughter board",
                                             "removable", "replaceable", "hot swappable"};
    std::string Text = SmbiosHex(Flags, 2);
    for (size_t Bit = 0; Bit < std::size(kFlags); ++Bit) {
      if (Flags & (1u << Bit)) {
        // Four characters mean that Text is still just the hex value, so the first name opens the
        // bracket and later ones follow a comma: 0x05 gives "0x05 (hosting board, removable)". Set
        // bits without a name show in the hex value alone.
        Text += std::string(Text.size() > 4 ? ", " : " (") + kFlags[Bit];
      }
    }
    Fields.push_back({"Features", Text + (Text.size() > 4 ? ")" : "")});
  }
  F.AddString(Fields, "Location In Chassis", 10);
  if (F.Has(11, 2)) {
    Fields.push_back({"Chassis Handle", SmbiosHex(F.Get(11, 2), 4)});
  }
  if (F.Has(13, 1)) {
    // Board types count from 1; the empty first entry keeps the index equal to the type and is
    // never shown, because 0 is printed in hex.
    static constexpr const char* kTypes[] = {"",
                                             "Unknown",
                                             "Other",
                                             "Server Blade",
                                             "Connectivity Switch",
                                             "System Management Module",
                                             "Processor Module",
                                             "I/O Module",
                                             "Memory Module",
                                             "Daughter Board",
                                             "Motherboard",
                                             "Processor+Memory Module",
                                             "Processor+I/O Module",
                                             "Interconnect Board"};
    uint64_t Type = F.Get(13, 1);
    Fields.push_back(
        {"Type", Type >= 1 && Type < std::size(kTypes) ? kTypes[Type] : SmbiosHex(Type, 2)});
  }
  if (F.Has(14, 1)) {
    // Shows the number of contained handles, not the handles themselves.
    Fields.push_back({"Contained Object Handles", std::to_string(F.Get(14, 1))});
  }
  Out["fields"] = Fields;
}

void DecodeFvi(nlohmann::ordered_json& Out, const Formatted& F) {
  uint64_t Count = F.Has(4, 1) ? F.Get(4, 1) : 0;
  Out["count"] = Count;
  nlohmann::ordered_json Entries = nlohmann::ordered_json::array();
  for (uint64_t I = 0; I < Count; ++I) {
    // The count is at offset 4 and entries of 7 bytes follow, so entry 0 starts at 5 and entry 1
    // at 12. An entry holds the name's string number, the value's string number, major, minor and
    // revision in one byte each, and a two-byte build.
    size_t At = 5 + 7 * I;
    if (!F.Has(At, 7)) {
      // The count comes from the structure and may promise more than the area holds. Entries
      // decoded so far are kept, and the message counts from 1.
      Out["problem"] = "the formatted area ends inside entry " + std::to_string(I + 1);
      break;
    }
    uint64_t Major = F.Get(At + 2, 1), Minor = F.Get(At + 3, 1), Revision = F.Get(At + 4, 1);
    uint64_t Build = F.Get(At + 5, 2);
    // All four parts must have every bit set; a single 0xFF is printed as the number 255.
    bool Unavailable = Major == 0xFF && Minor == 0xFF && Revision == 0xFF && Build == 0xFFFF;
    // String number 0 means that there is no string, so the value becomes null and not an empty
    // text.
    uint8_t Value = static_cast<uint8_t>(F.Get(At + 1, 1));
    Entries.push_back(
        {{"name", F.String(static_cast<uint8_t>(F.Get(At, 1)))},
         {"value", Value == 0 ? nullptr : nlohmann::ordered_json(F.String(Value))},
         {"version", Unavailable ? "unavailable"
                                 : std::to_string(Major) + "." + std::to_string(Minor) + "." +
                                       std::to_string(Revision) + "." + std::to_string(Build)}});
  }
  Out["entries"] = Entries;
}

} // namespace

// Bytes starts at the type byte of a single structure. Bytes after the end of the string set count
// towards "size" but are not decoded.
nlohmann::ordered_json DecodeSmbiosStructure(std::span<const uint8_t> Bytes) {
  nlohmann::ordered_json Out;
  // The size is tested first so that the length byte can be read. Past this point Length is from 4
  // to Bytes.size(), which the handle, Bytes.first(Length) and the subspan with Length - 4 rely
  // on.
  if (Bytes.size() < 4 || Bytes[1] < 4 || Bytes[1] > Bytes.size()) {
    Out["problem"] = "shorter than its header or its length field";
    Out["bytes"] = HexBytes(Bytes);
    return Out;
  }
  uint8_t Type = Bytes[0];
  uint8_t Length = Bytes[1];
  std::vector<std::string> Strings;
  // The string set starts right after the formatted area. For "AB", NUL, "C", NUL, NUL the loop
  // stores "AB" and "C", then finds an empty string at the last NUL and stops.
  size_t At = Length;
  bool Closed = false;
  while (At < Bytes.size()) {
    size_t End = At;
    while (End < Bytes.size() && Bytes[End] != 0) {
      ++End;
    }
    // The data ran out before a NUL: the unfinished piece is dropped and Closed stays false.
    if (End == Bytes.size()) {
      break;
    }
    if (End == At) { // an empty string closes the set (the second NUL of an empty set included)
      Closed = true;
      break;
    }
    Strings.emplace_back(reinterpret_cast<const char*>(Bytes.data() + At), End - At);
    At = End + 1;
  }
  // The handle is little-endian: bytes 34 12 give 0x1234.
  Out["handle"] = SmbiosHex(Bytes[2] | (Bytes[3] << 8), 4);
  Out["type"] = Type;
  Out["length"] = Length;
  Out["size"] = Bytes.size();
  // An open string set is noted but does not stop the decoding; the complete strings found so far
  // are still used.
  if (!Closed) {
    Out["problem"] = "the string set has no closing double NUL";
  }
  // Built after the walk, because the decoders look up strings by number in the finished list.
  Formatted F{Bytes.first(Length), Strings};
  switch (Type) {
  case 1:
    Out["name"] = "System Information";
    DecodeSystemInformation(Out, F);
    break;
  case 2:
    Out["name"] = "Base Board Information";
    DecodeBaseboard(Out, F);
    break;
  case 4:
    Out["name"] = "Processor Information";
    DecodeProcessorInformation(Out, F);
    break;
  case 7:
    Out["name"] = "Cache Information";
    DecodeCacheInformation(Out, F);
    break;
  case kSmbiosTypeFvi:
    Out["name"] = "Firmware Version Information (OEM)";
    DecodeFvi(Out, F);
    break;
  default:
    Out["name"] = Type >= 128 ? "OEM-specific" : "Type " + std::to_string(Type);
    // Leaves out the 4-byte header, whose contents are already in the fields above; a structure of
    // length 4 gives an empty text.
    Out["formatted-area"] = HexBytes(Bytes.subspan(4, Length - 4));
    break;
  }
  Out["strings"] = Strings;
  return Out;
}

// Turns the raw bytes of one SMBIOS structure into ordered JSON. DecodeSmbiosStructure checks the
// header, splits off the strings that follow the formatted area, then passes both as a
// SmbiosFormatted to the decoder for the type. The decoders here ask F.Has before they read a
// number, so a field that a shorter structure lacks is left out. Malformed input is described
// under "problem" in the result.
std::string HexBytes(std::span<const uint8_t> Bytes) {
  std::string Text;
  // Room for a space, two digits and the closing NUL.
  char Byte[4];
  for (uint8_t B : Bytes) {
    std::snprintf(Byte, sizeof(Byte), Text.empty() ? "%02X" : " %02X", B);
    Text += Byte;
  }
  return Text;
}

} // namespace dxe_tools
