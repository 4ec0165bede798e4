// Boot keys "hobs", "tsc-frequency-hob" and "hob-list": the HOB list the earlier boot phases
// leave, or none at all.
#include <limits>

#include "platform/acpi/telemetry_hob.h"
#include "tools/scenario/capsule_parts.h"
#include "tools/scenario/hob_record_keys.h"
#include "tools/scenario/scenario_keys.h"

namespace dxe_tools {
namespace {

using emu::board::HobSpec;

// A GUID HOB's data after its 24-byte header, rounded up to 8 bytes, must fit the 16-bit length.
constexpr size_t kMaxHobData = 0xFFF8 - 24;

// "raw": the whole record as hex, taken as it stands (malformed lists included), or
// {"type": t, "data": hex}: a record of that type with its header and length made, 8-byte
// aligned.
std::vector<uint8_t> ReadRawHob(const ScenarioNode& N) {
  if (!N.Value.is_object()) {
    std::vector<uint8_t> Record = N.Hex();
    if (Record.empty() || Record.size() > 0xFFF8) {
      N.Fail("expected 1 to 65528 bytes of HOB record");
    }
    return Record;
  }
  N.Object({"type", "data"});
  if (!N.Has("type")) {
    N.Fail("missing key \"type\"");
  }
  const auto Type = static_cast<uint16_t>(N.Key("type").Integer(0xFFFE));
  std::vector<uint8_t> Data = N.Has("data") ? N.Key("data").Hex() : std::vector<uint8_t>{};
  const size_t Length = (8 + Data.size() + 7) & ~size_t{7};
  if (Length > 0xFFF8) {
    N.Key("data").Fail("expected at most 65520 bytes (a HOB's length is 16 bits)");
  }
  std::vector<uint8_t> Record = {static_cast<uint8_t>(Type),
                                 static_cast<uint8_t>(Type >> 8),
                                 static_cast<uint8_t>(Length),
                                 static_cast<uint8_t>(Length >> 8),
                                 0,
                                 0,
                                 0,
                                 0};
  Record.insert(Record.end(), Data.begin(), Data.end());
  Record.resize(Length, 0);
  return Record;
}

HobSpec ReadHob(const ScenarioNode& N) {
  if (!N.Value.is_object()) {
    N.Fail("expected an object");
  }
  int Kinds = N.Has("guid") + N.Has("smbios") + N.Has("fvi") + N.Has("capsule") +
              N.Has("telemetry") + N.Has("processor") + N.Has("cache") + N.Has("raw");
  if (Kinds != 1) {
    N.Fail("expected exactly one of \"guid\" (with \"data\"), \"smbios\", \"fvi\", \"capsule\", "
           "\"telemetry\", \"processor\", \"cache\", \"raw\"");
  }
  HobSpec Hob;
  if (N.Has("raw")) {
    N.Object({"raw"});
    Hob.What = HobSpec::Raw;
    Hob.Data = ReadRawHob(N.Key("raw"));
  } else if (N.Has("guid")) {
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
    Hob.Name = gSmbiosRecordHobGuid;
    Hob.Data = emu::board::EncodeSmbiosRecord(ReadSmbiosRecord(N.Key("smbios")));
  } else if (N.Has("fvi")) {
    N.Object({"fvi"});
    Hob.Name = gFviRecordHobGuid;
    Hob.Data = ReadFviRecord(N.Key("fvi"));
  } else if (N.Has("processor")) {
    N.Object({"processor"});
    Hob.Name = gProcessorInfoHobGuid;
    Hob.Data = ReadProcessorHob(N.Key("processor"));
  } else if (N.Has("cache")) {
    N.Object({"cache"});
    Hob.Name = gCacheInfoHobGuid;
    Hob.Data = ReadCacheHob(N.Key("cache"));
  } else if (N.Has("telemetry")) {
    N.Object({"telemetry"});
    Hob.Name = gTelemetryHobGuid;
    Hob.Data = emu::board::TelemetryHobOf(ReadTelemetryEntry(N.Key("telemetry")));
  } else {
    N.Object({"capsule"});
    ScenarioNode C = N.Key("capsule");
    C.Object({"data", "fmp", "length"});
    if (!C.Has("data") && !C.Has("fmp")) {
      C.Fail("missing key \"data\"");
    }
    if (C.Has("data") && C.Has("fmp")) {
      C.Fail("expected only one of \"data\" and \"fmp\"");
    }
    Hob.What = HobSpec::Capsule;
    Hob.Data = C.Has("data") ? C.Key("data").Hex() : ReadFmpCapsule(C.Key("fmp"));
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

void ReadHobKeys(const ScenarioNode& N, emu::board::BootSpec& Spec) {
  if (N.Has("hobs")) {
    ScenarioNode Hobs = N.Key("hobs");
    Hobs.Array();
    Spec.Hobs.clear();
    for (size_t I = 0; I < Hobs.Value.size(); ++I) {
      Spec.Hobs.push_back(ReadHob(Hobs.Item(I)));
    }
  }
  if (N.Has("hob-list")) {
    Spec.HobList = N.Key("hob-list").Bool();
  }
  if (N.Has("tsc-frequency-hob")) {
    ScenarioNode T = N.Key("tsc-frequency-hob");
    if ((T.Value.is_boolean() && !T.Value.get<bool>()) || T.Value.is_null()) {
      Spec.TscFrequencyHz.reset();
    } else {
      Spec.TscFrequencyHz = T.Integer(std::numeric_limits<uint64_t>::max(), 1);
    }
  }
}

constexpr const char* kNames[] = {"hobs", "tsc-frequency-hob", "hob-list"};

} // namespace

extern const ScenarioKeys kHobKeys = {kNames, nullptr, ReadHobKeys};

} // namespace dxe_tools
