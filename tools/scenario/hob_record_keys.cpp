// The "smbios" and "fvi" objects of a HOB entry, read into the records the HOB carries.
#include "tools/scenario/hob_record_keys.h"

#include <charconv>
#include <cstdio>

#include "platform/acpi/telemetry_hob.h"

namespace dxe_tools {

// Turns the record objects of a scenario into what a HOB carries. ReadSmbiosRecord chooses between
// raw and named fields and returns a record that its caller still has to encode, while
// ReadFviRecord and ReadTelemetryEntry return encoded bytes. The three readers share no state and
// can be called in any order. Counts and sizes that must fit a narrow field are checked before the
// data reaches an encoder.
emu::board::SmbiosRecordSpec ReadSmbiosRecord(const ScenarioNode& N) {
  if (!N.Value.is_object()) {
    N.Fail("expected an object");
  }
  if (!N.Has("type")) {
    N.Fail("missing key \"type\"");
  }
  uint8_t Type = static_cast<uint8_t>(N.Key("type").Integer(255));
  uint16_t Handle = N.Has("handle") ? static_cast<uint16_t>(N.Key("handle").Integer(0xFFFF)) : 0;
  emu::board::SmbiosRecordSpec Record;
  // The raw form is used when either raw key is present or the type has no named form. Type 2 with
  // "fields" is therefore raw, type 2 with only "product" is named, and type 17 is raw even with
  // neither key, which gives an empty field area and no strings.
  if (N.Has("fields") || N.Has("strings") || (Type != 1 && Type != 2)) {
    N.Object({"type", "handle", "fields", "strings"});
    Record.Type = Type;
    Record.Fields = N.Has("fields") ? N.Key("fields").Hex() : std::vector<uint8_t>{};
    // The one-byte length also counts the 4-byte structure header, which leaves 255 - 4 = 251
    // bytes for the fields.
    if (Record.Fields.size() > 251) {
      N.Key("fields").Fail("expected at most 251 bytes (the formatted area's length is one byte)");
    }
    if (N.Has("strings")) {
      ScenarioNode Strings = N.Key("strings");
      Strings.Array();
      for (size_t I = 0; I < Strings.Value.size(); ++I) {
        Record.Strings.push_back(Strings.Item(I).Ascii());
        if (Record.Strings.back().empty()) {
          Strings.Item(I).Fail("expected a non-empty string (an empty one would end the set)");
        }
      }
    }
  } else if (Type == 1) {
    N.Object({"type", "handle", "manufacturer", "product-name", "version", "serial-number", "uuid",
              "wake-up-type", "sku-number", "family"});
    emu::board::SystemInformation Info;
    Info.Manufacturer = N.OptionalAscii("manufacturer");
    Info.ProductName = N.OptionalAscii("product-name");
    Info.Version = N.OptionalAscii("version");
    Info.SerialNumber = N.OptionalAscii("serial-number");
    Info.SkuNumber = N.OptionalAscii("sku-number");
    Info.Family = N.OptionalAscii("family");
    if (N.Has("uuid")) {
      Info.Uuid = N.Key("uuid").Guid();
    }
    if (N.Has("wake-up-type")) {
      Info.WakeUpType = static_cast<uint8_t>(N.Key("wake-up-type").Integer(255));
    }
    Record = emu::board::SystemInformationRecord(Info);
  } else {
    // Only type 2 gets here, because the first condition took every type other than 1 and 2.
    N.Object({"type", "handle", "manufacturer", "product", "version", "serial-number", "asset-tag",
              "feature-flags", "location-in-chassis", "chassis-handle", "board-type"});
    emu::board::BaseboardInformation Info;
    Info.Manufacturer = N.OptionalAscii("manufacturer");
    Info.Product = N.OptionalAscii("product");
    Info.Version = N.OptionalAscii("version");
    Info.SerialNumber = N.OptionalAscii("serial-number");
    Info.AssetTag = N.OptionalAscii("asset-tag");
    Info.LocationInChassis = N.OptionalAscii("location-in-chassis");
    if (N.Has("feature-flags")) {
      Info.FeatureFlags = static_cast<uint8_t>(N.Key("feature-flags").Integer(255));
    }
    if (N.Has("chassis-handle")) {
      Info.ChassisHandle = static_cast<uint16_t>(N.Key("chassis-handle").Integer(0xFFFF));
    }
    if (N.Has("board-type")) {
      Info.BoardType = static_cast<uint8_t>(N.Key("board-type").Integer(255));
    }
    Record = emu::board::BaseboardRecord(Info);
  }
  // The handle is stored after the branches because the named forms assign a whole new Record,
  // which would discard a handle set earlier.
  Record.Handle = Handle;
  return Record;
}

// The "entries" list must be present but may be empty. Within an entry each key is optional, and a
// missing version leaves the version numbers of the component at their defaults.
std::vector<uint8_t> ReadFviRecord(const ScenarioNode& N) {
  N.Object({"entries"});
  if (!N.Has("entries")) {
    N.Fail("missing key \"entries\"");
  }
  ScenarioNode Entries = N.Key("entries");
  Entries.Array();
  if (Entries.Value.size() > 255) {
    Entries.Fail("expected at most 255 entries (the count is one byte)");
  }
  std::vector<emu::board::FviComponent> Components;
  for (size_t I = 0; I < Entries.Value.size(); ++I) {
    ScenarioNode E = Entries.Item(I);
    E.Object({"name", "value", "version"});
    emu::board::FviComponent C;
    C.Name = E.OptionalAscii("name");
    C.Value = E.OptionalAscii("value");
    if (E.Has("version")) {
      ScenarioNode V = E.Key("version");
      // Four decimal numbers joined by dots; from_chars refuses a number wider than its type.
      unsigned Parts[4] = {};
      std::string Text = V.String();
      const char* At = Text.data();
      const char* End = At + Text.size();
      bool Good = true;
      for (unsigned& Part : Parts) {
        // Every part but the first must follow a dot. At == End is tested first so that the end of
        // the text is never read as a character, and *At++ also steps over the dot. For "16.1" two
        // parts are read, then the third pass finds the end and fails.
        if (&Part != Parts && (At == End || *At++ != '.')) {
          Good = false;
          break;
        }
        auto [Next, Error] = std::from_chars(At, End, Part);
        // from_chars skips no spaces and takes no sign for an unsigned number, so each part must
        // start with a digit. In "16..25.1" the second part starts at a dot and the text is
        // refused.
        Good = Error == std::errc() && Next != At;
        At = Next;
        if (!Good) {
          break;
        }
      }
      // At != End refuses trailing text, as in "1.2.3.4.5". The ranges are tested while the parts
      // are still wide, because after the cast a major number of 256 would have become 0.
      if (!Good || At != End || Parts[0] > 255 || Parts[1] > 255 || Parts[2] > 255 ||
          Parts[3] > 0xFFFF) {
        V.Fail("expected a version major.minor.revision.build such as \"16.1.25.1456\" "
               "(bytes, and a 16-bit build)");
      }
      C.Major = static_cast<uint8_t>(Parts[0]);
      C.Minor = static_cast<uint8_t>(Parts[1]);
      C.Revision = static_cast<uint8_t>(Parts[2]);
      C.Build = static_cast<uint16_t>(Parts[3]);
    }
    Components.push_back(C);
  }
  return emu::board::EncodeFviHobData(Components);
}

// Both keys are optional. A head shorter than the limit is passed on to the encoder at its own
// size, and only a longer one fails. The message spells out the 40, so it has to change together
// with kTelemetryEntryHeadSize.
std::vector<uint8_t> ReadTelemetryEntry(const ScenarioNode& N) {
  N.Object({"head", "text"});
  std::vector<uint8_t> Head = N.Has("head") ? N.Key("head").Hex() : std::vector<uint8_t>{};
  if (Head.size() > emu::board::kTelemetryEntryHeadSize) {
    N.Key("head").Fail("expected at most 40 bytes");
  }
  return emu::board::EncodeTelemetryEntry(Head, Widen(N.OptionalAscii("text")));
}

} // namespace dxe_tools
