// Scenario files: JSON walked key by key into the scenario model. Each reader knows the keys of
// its object; the first problem found ends the parse with a message that names its key path.
#include "tools/scenario_json.h"

#include <charconv>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/firmware_services/efi_runtime_services.h"
#include "platform/board/hob_records.h"

namespace dxe_tools {
namespace {

using emu::board::BootSpec;
using emu::board::HobSpec;
using emu::board::Scenario;
using Json = nlohmann::ordered_json;

struct ScenarioError {
  std::string Path;
  std::string Problem;
};

constexpr uint64_t kMaxDataBytes = 1 << 20;
constexpr uint64_t kMaxBoots = 1000;
// A GUID HOB's data after its 24-byte header, rounded up to 8 bytes, must fit the 16-bit length.
constexpr size_t kMaxHobData = 0xFFF8 - 24;

// A JSON value with the key path that led to it.
struct Node {
  const Json& Value;
  std::string Path;

  [[noreturn]] void Fail(const std::string& Problem) const { throw ScenarioError{Path, Problem}; }
  Node Key(const std::string& Name) const {
    return {Value.at(Name), Path.empty() ? Name : Path + "." + Name};
  }
  Node Item(size_t Index) const {
    return {Value.at(Index), Path + "[" + std::to_string(Index) + "]"};
  }
  bool Has(const std::string& Name) const { return Value.contains(Name); }

  // The object's keys must all be known.
  void Object(std::initializer_list<const char*> Known) const {
    if (!Value.is_object()) {
      Fail("expected an object");
    }
    for (const auto& [Name, Member] : Value.items()) {
      bool Found = false;
      for (const char* K : Known) {
        Found = Found || Name == K;
      }
      if (!Found) {
        std::string List;
        for (const char* K : Known) {
          List += List.empty() ? "" : ", ";
          List += K;
        }
        Key(Name).Fail("unknown key (known keys: " + List + ")");
      }
    }
  }
  void Array() const {
    if (!Value.is_array()) {
      Fail("expected an array");
    }
  }
  bool Bool() const {
    if (!Value.is_boolean()) {
      Fail("expected true or false");
    }
    return Value.get<bool>();
  }
  std::string String() const {
    if (!Value.is_string()) {
      Fail("expected a string");
    }
    return Value.get<std::string>();
  }
  // An integer as a JSON number or as a "0x..." string, within [Min, Max].
  uint64_t Integer(uint64_t Max = std::numeric_limits<uint64_t>::max(), uint64_t Min = 0) const {
    uint64_t Result = 0;
    bool Ok = false;
    if (Value.is_number_unsigned()) {
      Result = Value.get<uint64_t>();
      Ok = true;
    } else if (Value.is_number_integer()) {
      Ok = false; // negative
    } else if (Value.is_string()) {
      const std::string Text = Value.get<std::string>();
      if (Text.size() > 2 && Text.size() <= 18 && Text[0] == '0' &&
          (Text[1] == 'x' || Text[1] == 'X')) {
        Ok = true;
        for (size_t I = 2; I < Text.size(); ++I) {
          int Digit = HexDigit(Text[I]);
          Ok = Ok && Digit >= 0;
          Result = Result * 16 + static_cast<uint64_t>(Digit < 0 ? 0 : Digit);
        }
      }
    }
    if (!Ok || Result < Min || Result > Max) {
      std::ostringstream Message;
      Message << "expected an integer from " << Min << " to " << Max
              << " (a number, or a string such as \"0x1F\")";
      Fail(Message.str());
    }
    return Result;
  }
  EFI_GUID Guid() const {
    EFI_GUID Result{};
    if (!Value.is_string() || !emu::board::ParseGuid(Value.get<std::string>(), &Result)) {
      Fail("expected a GUID like 947C974A-C5AA-48A2-A477-1A4C9F52E782");
    }
    return Result;
  }
  // Bytes as hex digits, spaces between bytes allowed; an array of such strings is joined, so
  // that long data can be written one line per string.
  std::vector<uint8_t> Hex() const {
    if (Value.is_array()) {
      std::vector<uint8_t> Bytes;
      for (size_t I = 0; I < Value.size(); ++I) {
        std::vector<uint8_t> Line = Item(I).Hex();
        Bytes.insert(Bytes.end(), Line.begin(), Line.end());
        if (Bytes.size() > kMaxDataBytes) {
          Fail("expected at most 1 MiB of data");
        }
      }
      return Bytes;
    }
    if (!Value.is_string()) {
      Fail("expected a string of hex bytes such as \"DD 05 00 00\"");
    }
    std::vector<uint8_t> Bytes;
    int High = -1;
    for (char C : Value.get<std::string>()) {
      if (C == ' ' && High < 0) {
        continue;
      }
      int Digit = HexDigit(C);
      if (Digit < 0) {
        Fail("expected a string of hex bytes such as \"DD 05 00 00\"");
      }
      if (High < 0) {
        High = Digit;
      } else {
        Bytes.push_back(static_cast<uint8_t>(High * 16 + Digit));
        High = -1;
      }
    }
    if (High >= 0) {
      Fail("expected a string of hex bytes such as \"DD 05 00 00\" (odd number of digits)");
    }
    if (Bytes.size() > kMaxDataBytes) {
      Fail("expected at most 1 MiB of data");
    }
    return Bytes;
  }
  // A string that becomes an SMBIOS string or a variable name: printable ASCII.
  std::string Ascii(size_t MaxLength = 255) const {
    std::string Text = String();
    for (char C : Text) {
      if (C < 0x20 || C > 0x7E) {
        Fail("expected printable ASCII characters");
      }
    }
    if (Text.size() > MaxLength) {
      Fail("expected at most " + std::to_string(MaxLength) + " characters");
    }
    return Text;
  }

  static int HexDigit(char C) {
    if (C >= '0' && C <= '9') {
      return C - '0';
    }
    if (C >= 'a' && C <= 'f') {
      return C - 'a' + 10;
    }
    if (C >= 'A' && C <= 'F') {
      return C - 'A' + 10;
    }
    return -1;
  }
};

std::u16string Widen(const std::string& Text) {
  return std::u16string(Text.begin(), Text.end());
}

std::string OptionalAscii(const Node& N, const char* Name) {
  return N.Has(Name) ? N.Key(Name).Ascii() : std::string();
}

emu::board::SmbiosRecordSpec ReadSmbios(const Node& N) {
  if (!N.Value.is_object()) {
    N.Fail("expected an object");
  }
  if (!N.Has("type")) {
    N.Fail("missing key \"type\"");
  }
  uint8_t Type = static_cast<uint8_t>(N.Key("type").Integer(255));
  uint16_t Handle = N.Has("handle") ? static_cast<uint16_t>(N.Key("handle").Integer(0xFFFF)) : 0;
  emu::board::SmbiosRecordSpec Record;
  if (N.Has("fields") || N.Has("strings") || (Type != 1 && Type != 2)) {
    N.Object({"type", "handle", "fields", "strings"});
    Record.Type = Type;
    Record.Fields = N.Has("fields") ? N.Key("fields").Hex() : std::vector<uint8_t>{};
    if (Record.Fields.size() > 251) {
      N.Key("fields").Fail("expected at most 251 bytes (the formatted area's length is one byte)");
    }
    if (N.Has("strings")) {
      Node Strings = N.Key("strings");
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
    Info.Manufacturer = OptionalAscii(N, "manufacturer");
    Info.ProductName = OptionalAscii(N, "product-name");
    Info.Version = OptionalAscii(N, "version");
    Info.SerialNumber = OptionalAscii(N, "serial-number");
    Info.SkuNumber = OptionalAscii(N, "sku-number");
    Info.Family = OptionalAscii(N, "family");
    if (N.Has("uuid")) {
      Info.Uuid = N.Key("uuid").Guid();
    }
    if (N.Has("wake-up-type")) {
      Info.WakeUpType = static_cast<uint8_t>(N.Key("wake-up-type").Integer(255));
    }
    Record = emu::board::SystemInformationRecord(Info);
  } else {
    N.Object({"type", "handle", "manufacturer", "product", "version", "serial-number", "asset-tag",
              "feature-flags", "location-in-chassis", "chassis-handle", "board-type"});
    emu::board::BaseboardInformation Info;
    Info.Manufacturer = OptionalAscii(N, "manufacturer");
    Info.Product = OptionalAscii(N, "product");
    Info.Version = OptionalAscii(N, "version");
    Info.SerialNumber = OptionalAscii(N, "serial-number");
    Info.AssetTag = OptionalAscii(N, "asset-tag");
    Info.LocationInChassis = OptionalAscii(N, "location-in-chassis");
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
  Record.Handle = Handle;
  return Record;
}

std::vector<uint8_t> ReadFvi(const Node& N) {
  N.Object({"entries"});
  if (!N.Has("entries")) {
    N.Fail("missing key \"entries\"");
  }
  Node Entries = N.Key("entries");
  Entries.Array();
  if (Entries.Value.size() > 255) {
    Entries.Fail("expected at most 255 entries (the count is one byte)");
  }
  std::vector<emu::board::FviComponent> Components;
  for (size_t I = 0; I < Entries.Value.size(); ++I) {
    Node E = Entries.Item(I);
    E.Object({"name", "value", "version"});
    emu::board::FviComponent C;
    C.Name = OptionalAscii(E, "name");
    C.Value = OptionalAscii(E, "value");
    if (E.Has("version")) {
      Node V = E.Key("version");
      // Four decimal numbers joined by dots; from_chars refuses a number wider than its type.
      unsigned Parts[4] = {};
      std::string Text = V.String();
      const char* At = Text.data();
      const char* End = At + Text.size();
      bool Good = true;
      for (unsigned& Part : Parts) {
        if (&Part != Parts && (At == End || *At++ != '.')) {
          Good = false;
          break;
        }
        auto [Next, Error] = std::from_chars(At, End, Part);
        Good = Error == std::errc() && Next != At;
        At = Next;
        if (!Good) {
          break;
        }
      }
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

HobSpec ReadHob(const Node& N) {
  if (!N.Value.is_object()) {
    N.Fail("expected an object");
  }
  int Kinds = N.Has("guid") + N.Has("smbios") + N.Has("fvi") + N.Has("capsule");
  if (Kinds != 1) {
    N.Fail("expected exactly one of \"guid\" (with \"data\"), \"smbios\", \"fvi\", \"capsule\"");
  }
  HobSpec Hob;
  if (N.Has("guid")) {
    N.Object({"guid", "data"});
    Hob.Name = N.Key("guid").Guid();
    if (!N.Has("data")) {
      N.Fail("missing key \"data\"");
    }
    Hob.Data = N.Key("data").Hex();
    if (Hob.Data.size() > kMaxHobData) {
      N.Key("data").Fail("expected at most " + std::to_string(kMaxHobData) +
                         " bytes (a HOB's length is 16 bits)");
    }
  } else if (N.Has("smbios")) {
    N.Object({"smbios"});
    Hob.Name = emu::board::gSmbiosRecordHobGuid;
    Hob.Data = emu::board::EncodeSmbiosRecord(ReadSmbios(N.Key("smbios")));
  } else if (N.Has("fvi")) {
    N.Object({"fvi"});
    Hob.Name = emu::board::gFviRecordHobGuid;
    Hob.Data = ReadFvi(N.Key("fvi"));
  } else {
    N.Object({"capsule"});
    Node C = N.Key("capsule");
    C.Object({"data", "length"});
    if (!C.Has("data")) {
      C.Fail("missing key \"data\"");
    }
    Hob.What = HobSpec::Capsule;
    Hob.Data = C.Key("data").Hex();
    if (C.Has("length")) {
      Hob.CapsuleLength = C.Key("length").Integer();
    }
  }
  if (Hob.What == HobSpec::Guid && Hob.Data.size() > kMaxHobData) {
    N.Fail("expected at most " + std::to_string(kMaxHobData) +
           " bytes of HOB data (a HOB's length is 16 bits)");
  }
  return Hob;
}

uint32_t ReadAttributes(const Node& N) {
  if (!N.Value.is_array()) {
    return static_cast<uint32_t>(N.Integer(0xFFFFFFFF));
  }
  static constexpr std::pair<const char*, uint32_t> kNames[] = {
      {"NV", EFI_VARIABLE_NON_VOLATILE},
      {"BS", EFI_VARIABLE_BOOTSERVICE_ACCESS},
      {"RT", EFI_VARIABLE_RUNTIME_ACCESS},
      {"HR", EFI_VARIABLE_HARDWARE_ERROR_RECORD},
      {"AT", EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS},
  };
  uint32_t Attributes = 0;
  for (size_t I = 0; I < N.Value.size(); ++I) {
    Node Item = N.Item(I);
    std::string Name = Item.Value.is_string() ? Item.Value.get<std::string>() : "";
    bool Found = false;
    for (const auto& [Text, Bit] : kNames) {
      if (Name == Text) {
        Attributes |= Bit;
        Found = true;
      }
    }
    if (!Found) {
      Item.Fail("expected one of \"NV\", \"BS\", \"RT\", \"HR\", \"AT\"");
    }
  }
  return Attributes;
}

emu::Variable ReadVariable(const Node& N) {
  N.Object({"name", "guid", "attributes", "data", "size", "fill"});
  for (const char* Required : {"name", "guid"}) {
    if (!N.Has(Required)) {
      N.Fail(std::string("missing key \"") + Required + "\"");
    }
  }
  emu::Variable V;
  V.Name = Widen(N.Key("name").Ascii(512));
  if (V.Name.empty()) {
    N.Key("name").Fail("expected a non-empty name");
  }
  V.Guid = N.Key("guid").Guid();
  V.Attributes = N.Has("attributes") ? ReadAttributes(N.Key("attributes"))
                                     : EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                           EFI_VARIABLE_RUNTIME_ACCESS;
  if (N.Has("data") && (N.Has("size") || N.Has("fill"))) {
    N.Fail("expected either \"data\" or \"size\" (with \"fill\"), not both");
  }
  if (N.Has("data")) {
    V.Data = N.Key("data").Hex();
  } else if (N.Has("size")) {
    uint8_t Fill = N.Has("fill") ? static_cast<uint8_t>(N.Key("fill").Integer(255)) : 0;
    V.Data.assign(N.Key("size").Integer(kMaxDataBytes), Fill);
  } else {
    N.Fail("missing key \"data\" (or \"size\")");
  }
  return V;
}

emu::FaultRule ReadFault(const Node& N) {
  N.Object({"service", "ordinal", "status", "power-loss"});
  if (!N.Has("service")) {
    N.Fail("missing key \"service\"");
  }
  emu::FaultRule Rule;
  Rule.Service = N.Key("service").Ascii();
  if (Rule.Service.empty()) {
    N.Key("service").Fail("expected a service name such as \"AllocatePool\" or \"SMBIOS.Add\"");
  }
  if (N.Has("ordinal")) {
    Rule.Ordinal = N.Key("ordinal").Integer();
  }
  if (N.Has("power-loss")) {
    Rule.PowerLoss = N.Key("power-loss").Bool();
  }
  if (N.Has("status")) {
    Node S = N.Key("status");
    if (S.Value.is_string() && S.Value.get<std::string>().rfind("EFI_", 0) == 0) {
      if (!StatusFromName(S.Value.get<std::string>(), &Rule.Status)) {
        S.Fail("unknown status name (expected one such as \"EFI_DEVICE_ERROR\")");
      }
    } else {
      Rule.Status = S.Integer();
    }
  }
  return Rule;
}

template <class Enum>
Enum ReadChoice(const Node& N, std::initializer_list<std::pair<const char*, Enum>> Choices) {
  std::string Text = N.Value.is_string() ? N.Value.get<std::string>() : "";
  std::string List;
  for (const auto& [Name, Value] : Choices) {
    if (Text == Name) {
      return Value;
    }
    List += List.empty() ? "" : ", ";
    List += std::string("\"") + Name + "\"";
  }
  N.Fail("expected one of " + List);
}

// The keys that describe one boot; they may stand at the top level (every boot) or in an entry
// of "boots" (that boot only).
#define DXE_BOOT_KEYS                                                                              \
  "system-table-revision", "hobs", "tsc-frequency-hob", "pcds", "protocols", "drivers-connected",  \
      "pm-timer", "faults", "drivers"

void ReadBootKeys(const Node& N, BootSpec& Spec) {
  if (N.Has("system-table-revision")) {
    Spec.SystemTableRevision =
        static_cast<uint32_t>(N.Key("system-table-revision").Integer(0xFFFFFFFF));
  }
  if (N.Has("hobs")) {
    Node Hobs = N.Key("hobs");
    Hobs.Array();
    Spec.Hobs.clear();
    for (size_t I = 0; I < Hobs.Value.size(); ++I) {
      Spec.Hobs.push_back(ReadHob(Hobs.Item(I)));
    }
  }
  if (N.Has("tsc-frequency-hob")) {
    Node T = N.Key("tsc-frequency-hob");
    if (T.Value.is_boolean() && !T.Value.get<bool>()) {
      Spec.TscFrequencyHz.reset();
    } else if (T.Value.is_null()) {
      Spec.TscFrequencyHz.reset();
    } else {
      Spec.TscFrequencyHz = T.Integer(std::numeric_limits<uint64_t>::max(), 1);
    }
  }
  if (N.Has("pcds")) {
    Node Pcds = N.Key("pcds");
    if (!Pcds.Value.is_object()) {
      Pcds.Fail("expected an object of token numbers, such as {\"449\": false}");
    }
    Spec.Pcds.clear();
    for (const auto& [Token, Value] : Pcds.Value.items()) {
      Node Entry = Pcds.Key(Token);
      char* End = nullptr;
      unsigned long long Number = std::strtoull(Token.c_str(), &End, 0);
      if (Token.empty() || *End != 0 || Token[0] == '-') {
        Entry.Fail("expected a token number as the key, such as \"449\"");
      }
      Spec.Pcds[Number] = Value.is_boolean() ? (Value.get<bool>() ? 1 : 0) : Entry.Integer();
    }
  }
  if (N.Has("protocols")) {
    Node P = N.Key("protocols");
    P.Object({"smbios", "pcd", "s3-save-state", "rsc-handler", "pci-enumeration-complete",
              "pxe-base-code", "undi-version", "gop-version"});
    auto Flag = [&](const char* Name, bool& Out) {
      if (P.Has(Name)) {
        Out = P.Key(Name).Bool();
      }
    };
    Flag("smbios", Spec.Protocols.Smbios);
    Flag("pcd", Spec.Protocols.Pcd);
    Flag("s3-save-state", Spec.Protocols.S3SaveState);
    Flag("rsc-handler", Spec.Protocols.RscHandler);
    Flag("pci-enumeration-complete", Spec.Protocols.PciEnumerationComplete);
    Flag("pxe-base-code", Spec.Protocols.PxeBaseCode);
    if (P.Has("undi-version")) {
      Node U = P.Key("undi-version");
      Spec.Protocols.UndiVersion.reset();
      if (!U.Value.is_null()) {
        Spec.Protocols.UndiVersion = static_cast<uint32_t>(U.Integer(0xFFFFFFFF));
      }
    }
    if (P.Has("gop-version")) {
      Node G = P.Key("gop-version");
      Spec.Protocols.GopVersion.reset();
      if (!G.Value.is_null()) {
        Spec.Protocols.GopVersion = Widen(G.Ascii());
      }
    }
  }
  if (N.Has("drivers-connected")) {
    using emu::board::DriversConnected;
    Spec.Connected = ReadChoice<DriversConnected>(N.Key("drivers-connected"),
                                                  {{"never", DriversConnected::Never},
                                                   {"before-load", DriversConnected::BeforeLoad},
                                                   {"once", DriversConnected::Once},
                                                   {"twice", DriversConnected::Twice}});
  }
  if (N.Has("pm-timer")) {
    Spec.PmTimerRunning =
        ReadChoice<bool>(N.Key("pm-timer"), {{"running", true}, {"stopped", false}});
  }
  if (N.Has("faults")) {
    Node Faults = N.Key("faults");
    Faults.Array();
    Spec.Faults.clear();
    for (size_t I = 0; I < Faults.Value.size(); ++I) {
      Spec.Faults.push_back(ReadFault(Faults.Item(I)));
    }
  }
  if (N.Has("drivers")) {
    Node D = N.Key("drivers");
    D.Array();
    Spec.LoadBoardDriver = Spec.LoadCapsuleDriver = false;
    for (size_t I = 0; I < D.Value.size(); ++I) {
      bool Board = ReadChoice<bool>(D.Item(I), {{"BoardInitDxe", true}, {"DiskCapsuleDxe", false}});
      (Board ? Spec.LoadBoardDriver : Spec.LoadCapsuleDriver) = true;
    }
  }
}

Scenario ReadScenario(const Node& Top) {
  if (!Top.Value.is_object()) {
    Top.Fail("expected a JSON object at the top level");
  }
  Top.Object({"name", "description", "variables", "boots", "boot-count", DXE_BOOT_KEYS});
  Scenario Board;
  if (Top.Has("name")) {
    Board.Name = Top.Key("name").String();
  }
  if (Top.Has("description")) {
    Top.Key("description").String();
  }
  if (Top.Has("variables")) {
    Node Vars = Top.Key("variables");
    Vars.Array();
    for (size_t I = 0; I < Vars.Value.size(); ++I) {
      Board.Variables.push_back(ReadVariable(Vars.Item(I)));
    }
  }
  BootSpec Common;
  ReadBootKeys(Top, Common);
  if (Top.Has("boots")) {
    Node Boots = Top.Key("boots");
    Boots.Array();
    if (Boots.Value.size() > kMaxBoots) {
      Boots.Fail("expected at most " + std::to_string(kMaxBoots) + " boots");
    }
    for (size_t I = 0; I < Boots.Value.size(); ++I) {
      Node Boot = Boots.Item(I);
      Boot.Object({"description", DXE_BOOT_KEYS});
      if (Boot.Has("description")) {
        Boot.Key("description").String();
      }
      BootSpec Spec = Common;
      ReadBootKeys(Boot, Spec);
      Board.Boots.push_back(std::move(Spec));
    }
  }
  uint64_t Count = Board.Boots.empty() ? 1 : Board.Boots.size();
  if (Top.Has("boot-count")) {
    Count = Top.Key("boot-count").Integer(kMaxBoots, 1);
    if (Count < Board.Boots.size()) {
      Top.Key("boot-count")
          .Fail("expected at least as many boots as \"boots\" describes (" +
                std::to_string(Board.Boots.size()) + ")");
    }
  }
  while (Board.Boots.size() < Count) {
    Board.Boots.push_back(Board.Boots.empty() ? Common : Board.Boots.back());
  }
  return Board;
}

} // namespace

// The library's text without its "[json.exception.out_of_range.406] " tag.
static std::string LibraryMessage(const Json::exception& Failure) {
  std::string Message = Failure.what();
  size_t Tag = Message.find("] ");
  return Message.rfind("[json.exception.", 0) == 0 && Tag != std::string::npos
             ? Message.substr(Tag + 2)
             : Message;
}

bool ParseScenario(std::string_view Text, std::string_view SourceName, Scenario* Out,
                   std::string* Error) {
  Json Document;
  try {
    Document = Json::parse(Text);
  } catch (const Json::parse_error& Failure) {
    // The library's text reads "[json.exception.parse_error.101] parse error at line 3, ...".
    std::string Message = Failure.what();
    size_t At = Message.find(" at line ");
    Message = At == std::string::npos ? Message : Message.substr(At + 4);
    *Error = std::string(SourceName) + ": " + Message;
    return false;
  } catch (const Json::exception& Failure) {
    // A well-formed number the library cannot hold, such as 1e400.
    *Error = std::string(SourceName) + ": " + LibraryMessage(Failure);
    return false;
  }
  try {
    *Out = ReadScenario(Node{Document, ""});
  } catch (const ScenarioError& Failure) {
    *Error = std::string(SourceName) + ": " + (Failure.Path.empty() ? "" : Failure.Path + ": ") +
             Failure.Problem;
    return false;
  } catch (const Json::exception& Failure) {
    *Error = std::string(SourceName) + ": " + LibraryMessage(Failure);
    return false;
  }
  return true;
}

bool LoadScenarioFile(const std::string& Path, Scenario* Out, std::string* Error) {
  std::ifstream File(Path, std::ios::binary);
  if (!File) {
    *Error = Path + ": cannot open the scenario file";
    return false;
  }
  std::ostringstream Text;
  Text << File.rdbuf();
  if (!File.good() && !File.eof()) {
    *Error = Path + ": cannot read the scenario file";
    return false;
  }
  return ParseScenario(Text.str(), Path, Out, Error);
}

} // namespace dxe_tools
