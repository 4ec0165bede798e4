// Boot key "adapters": the board's adapter information instances, their supported types, the
// information blocks per type (telemetry entry blocks, information blocks, or raw bytes), their
// device paths and the statuses their members fail with.
#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "platform/protocols/adapter_information/adapter_device_path.h"
#include "platform/protocols/adapter_information/adapter_settings.h"
#include "tools/scenario/hob_record_keys.h"
#include "tools/scenario/scenario_keys.h"

namespace dxe_tools {
namespace {

using emu::AdapterInfoBlockSpec;
using emu::AdapterSpec;

// An entry block: two bytes not read, the entry count (given, or the number of entries), then
// the entries back to back.
std::vector<uint8_t> ReadEntryBlock(const ScenarioNode& B) {
  ScenarioNode List = B.Key("entries");
  List.Array();
  std::vector<uint8_t> Block(4, 0);
  const uint64_t Count = B.Has("count") ? B.Key("count").Integer(0xFFFF) : List.Value.size();
  Block[2] = static_cast<uint8_t>(Count);
  Block[3] = static_cast<uint8_t>(Count >> 8);
  for (size_t I = 0; I < List.Value.size(); I++) {
    const std::vector<uint8_t> Entry = ReadTelemetryEntry(List.Item(I));
    Block.insert(Block.end(), Entry.begin(), Entry.end());
  }
  return Block;
}

// An information block: bytes 0 to 2 zero, the health flag at byte 3, the record GUID at 4 to 19
// (the block's type unless given), bytes 20 to 27 zero, then the adapter data.
std::vector<uint8_t> ReadInformationBlock(const ScenarioNode& B, const EFI_GUID& Type) {
  std::vector<uint8_t> Block(28, 0);
  Block[3] = B.Has("health-flag") ? static_cast<uint8_t>(B.Key("health-flag").Integer(255)) : 0;
  const EFI_GUID Guid = B.Has("guid") ? B.Key("guid").Guid() : Type;
  const auto* GuidBytes = reinterpret_cast<const uint8_t*>(&Guid);
  std::copy(GuidBytes, GuidBytes + sizeof(Guid), Block.begin() + 4);
  if (B.Has("data")) {
    const std::vector<uint8_t> Data = B.Key("data").Hex();
    Block.insert(Block.end(), Data.begin(), Data.end());
  }
  return Block;
}

AdapterInfoBlockSpec ReadBlock(const ScenarioNode& B) {
  B.Object({"type", "status", "raw", "entries", "count", "health-flag", "guid", "data"});
  if (!B.Has("type")) {
    B.Fail("missing key \"type\"");
  }
  AdapterInfoBlockSpec Block;
  Block.Type = B.Key("type").Guid();
  if (B.Has("status")) {
    Block.Status = B.Key("status").Status();
  }
  const int Forms =
      B.Has("raw") + B.Has("entries") + (B.Has("health-flag") || B.Has("guid") || B.Has("data"));
  if (Forms > 1) {
    B.Fail("expected one form: \"raw\", \"entries\", or \"health-flag\"/\"guid\"/\"data\"");
  }
  if (B.Has("count") && !B.Has("entries")) {
    B.Key("count").Fail("\"count\" belongs to an \"entries\" block");
  }
  if (B.Has("raw")) {
    Block.Data = B.Key("raw").Hex();
  } else if (B.Has("entries")) {
    Block.Data = ReadEntryBlock(B);
  } else {
    Block.Data = ReadInformationBlock(B, Block.Type);
  }
  return Block;
}

// "0x1F" or "31": a number no larger than Max, or none.
std::optional<uint64_t> NumberOf(std::string_view Text, uint64_t Max) {
  int Base = 10;
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    Text.remove_prefix(2);
    Base = 16;
  }
  uint64_t Value = 0;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, Base);
  if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size() || Value > Max) {
    return std::nullopt;
  }
  return Value;
}

// One node of the text form: PciRoot(0xN), Pci(0xD,0xF), MAC(hex,0xT) or USB(P,I).
std::vector<uint8_t> ReadTextNode(const ScenarioNode& N, const std::string& Node) {
  const size_t Open = Node.find('(');
  std::vector<std::string_view> Args;
  if (Open != std::string::npos && Node.back() == ')') {
    std::string_view Rest(Node.data() + Open + 1, Node.size() - Open - 2);
    for (size_t Comma; (Comma = Rest.find(',')) != std::string_view::npos;
         Rest.remove_prefix(Comma + 1)) {
      Args.push_back(Rest.substr(0, Comma));
    }
    Args.push_back(Rest);
  }
  const std::string Name = Node.substr(0, Open);
  auto Arg = [&](size_t Index, uint64_t Max) { return NumberOf(Args[Index], Max); };
  if (Name == "PciRoot" && Args.size() == 1 && Arg(0, UINT32_MAX)) {
    return emu::PciRootNode(static_cast<uint32_t>(*Arg(0, UINT32_MAX)));
  }
  if (Name == "Pci" && Args.size() == 2 && Arg(0, 0xFF) && Arg(1, 0xFF)) {
    return emu::PciNode(static_cast<uint8_t>(*Arg(0, 0xFF)), static_cast<uint8_t>(*Arg(1, 0xFF)));
  }
  if (Name == "USB" && Args.size() == 2 && Arg(0, 0xFF) && Arg(1, 0xFF)) {
    return emu::UsbNode(static_cast<uint8_t>(*Arg(0, 0xFF)), static_cast<uint8_t>(*Arg(1, 0xFF)));
  }
  if (Name == "MAC" && Args.size() == 2 && Arg(1, 0xFF) && Args[0].size() % 2 == 0 &&
      Args[0].size() <= 64) {
    std::vector<uint8_t> Bytes;
    bool Digits = true;
    for (size_t I = 0; I < Args[0].size() && Digits; I += 2) {
      const auto Byte = NumberOf(std::string("0x") + std::string(Args[0].substr(I, 2)), 0xFF);
      Digits = Byte.has_value();
      Bytes.push_back(static_cast<uint8_t>(Byte.value_or(0)));
    }
    if (Digits) {
      return emu::MacNode(Bytes, static_cast<uint8_t>(*Arg(1, 0xFF)));
    }
  }
  N.Fail("unknown node \"" + Node +
         "\" (expected PciRoot(0x0), Pci(0x1F,0x6), MAC(001B213C4D5E,0x1) or USB(0x2,0x0))");
}

// A device path in text form, nodes joined by "/" and closed by the end node, or as hex bytes
// taken as given (so a path without an end node or with a node of Length 0 can be described).
std::vector<uint8_t> ReadDevicePath(const ScenarioNode& N) {
  const std::string Text = N.Value.is_string() ? N.Value.get<std::string>() : "";
  if (Text.find('(') == std::string::npos) {
    std::vector<uint8_t> Bytes = N.Hex();
    // The first node is what the board driver reads: its header and Length must lie inside.
    if (Bytes.size() < 4) {
      N.Fail("expected at least a node header of 4 bytes");
    }
    if (static_cast<size_t>(Bytes[2] | Bytes[3] << 8) > Bytes.size()) {
      N.Fail("the first node's Length runs past the bytes given");
    }
    return Bytes;
  }
  std::vector<uint8_t> Path;
  size_t Start = 0;
  while (Start <= Text.size()) {
    const size_t End = std::min(Text.find('/', Start), Text.size());
    const std::vector<uint8_t> Node = ReadTextNode(N, Text.substr(Start, End - Start));
    Path.insert(Path.end(), Node.begin(), Node.end());
    Start = End + 1;
  }
  const std::vector<uint8_t> Last = emu::EndNode();
  Path.insert(Path.end(), Last.begin(), Last.end());
  return Path;
}

AdapterSpec ReadAdapter(const ScenarioNode& N, size_t Index) {
  N.Object({"name", "device-path", "supported-types", "supported-types-status", "blocks"});
  AdapterSpec A;
  A.Name = N.Has("name") ? N.Key("name").Ascii() : "adapter " + std::to_string(Index);
  if (N.Has("blocks")) {
    ScenarioNode Blocks = N.Key("blocks");
    Blocks.Array();
    for (size_t I = 0; I < Blocks.Value.size(); I++) {
      A.Blocks.push_back(ReadBlock(Blocks.Item(I)));
    }
  }
  if (N.Has("supported-types")) {
    ScenarioNode Types = N.Key("supported-types");
    Types.Array();
    for (size_t I = 0; I < Types.Value.size(); I++) {
      A.SupportedTypes.push_back(Types.Item(I).Guid());
    }
  } else {
    for (const AdapterInfoBlockSpec& Block : A.Blocks) {
      A.SupportedTypes.push_back(Block.Type);
    }
  }
  if (N.Has("supported-types-status")) {
    A.SupportedTypesStatus = N.Key("supported-types-status").Status();
  }
  if (N.Has("device-path")) {
    A.DevicePath = ReadDevicePath(N.Key("device-path"));
  }
  return A;
}

void ReadAdapterKeys(const ScenarioNode& N, emu::board::BootSpec& Spec) {
  if (!N.Has("adapters")) {
    return;
  }
  ScenarioNode List = N.Key("adapters");
  List.Array();
  auto& Set = Spec.Parts.Get<emu::AdapterSet>();
  Set.Adapters.clear();
  for (size_t I = 0; I < List.Value.size(); I++) {
    Set.Adapters.push_back(ReadAdapter(List.Item(I), I));
  }
}

constexpr const char* kNames[] = {"adapters"};

} // namespace

extern const ScenarioKeys kAdapterKeys = {kNames, nullptr, ReadAdapterKeys};

} // namespace dxe_tools
