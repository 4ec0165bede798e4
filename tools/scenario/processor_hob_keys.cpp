// The "processor" and "cache" objects of a HOB entry: the processor and cache description HOBs
// by their fields' names, read into the HOB data the board driver reads.
#include "platform/components/processor_hobs.h"
#include "tools/scenario/hob_record_keys.h"

namespace dxe_tools {
namespace {

// Reads Name into Out when present, within the field's width.
template <class Field>
void Read(const ScenarioNode& N, const char* Name, Field& Out) {
  // The type of Out sets the limit: a uint8_t takes at most 255 and a uint16_t at most 65535, so
  // the cast keeps the value. An absent key leaves Out untouched, which preserves the default of
  // the spec.
  if (N.Has(Name)) {
    Out = static_cast<Field>(N.Key(Name).Integer(std::numeric_limits<Field>::max()));
  }
}

// A flag byte: a Boolean (1 or 0) or the byte itself.
void ReadFlag(const ScenarioNode& N, const char* Name, uint8_t& Out) {
  // True is stored as 1 and false as 0, while a number such as 128 is stored as it is, so a
  // scenario can also give byte values that no Boolean expresses. An absent key leaves Out
  // unchanged.
  if (N.Has(Name)) {
    ScenarioNode F = N.Key(Name);
    Out = F.Value.is_boolean() ? (F.Bool() ? 1 : 0) : static_cast<uint8_t>(F.Integer(255));
  }
}

// Most is the caller's limit, 255 for a cache and 2 for a processor. An absent key gives an empty
// list. The order of the array is kept, which matters because string numbers refer to positions in
// it.
std::vector<std::string> ReadStrings(const ScenarioNode& N, size_t Most) {
  std::vector<std::string> Strings;
  if (!N.Has("strings")) {
    return Strings;
  }
  ScenarioNode S = N.Key("strings");
  S.Array();
  if (S.Value.size() > Most) {
    S.Fail("expected at most " + std::to_string(Most) + " strings");
  }
  for (size_t I = 0; I < S.Value.size(); ++I) {
    Strings.push_back(S.Item(I).Ascii());
    if (Strings.back().empty()) {
      S.Item(I).Fail("expected a non-empty string (an empty one would end the set)");
    }
  }
  return Strings;
}

} // namespace

// Fields whose keys are absent keep the defaults of CacheHobSpec. The strings are read before the
// designation is checked, since the check needs their count, and encoding comes last so that it
// sees only a consistent spec.
std::vector<uint8_t> ReadCacheHob(const ScenarioNode& N) {
  N.Object({"processor-index", "socket-designation", "cache-configuration", "maximum-cache-size",
            "installed-size", "supported-sram-type", "current-sram-type", "cache-speed",
            "error-correction-type", "system-cache-type", "associativity", "maximum-cache-size-2",
            "installed-cache-size-2", "strings"});
  emu::board::CacheHobSpec C;
  Read(N, "processor-index", C.ProcessorIndex);
  Read(N, "socket-designation", C.SocketDesignation);
  Read(N, "cache-configuration", C.CacheConfiguration);
  Read(N, "maximum-cache-size", C.MaximumCacheSize);
  Read(N, "installed-size", C.InstalledSize);
  Read(N, "supported-sram-type", C.SupportedSramType);
  Read(N, "current-sram-type", C.CurrentSramType);
  Read(N, "cache-speed", C.CacheSpeed);
  Read(N, "error-correction-type", C.ErrorCorrectionType);
  Read(N, "system-cache-type", C.SystemCacheType);
  Read(N, "associativity", C.Associativity);
  Read(N, "maximum-cache-size-2", C.MaximumCacheSize2);
  Read(N, "installed-cache-size-2", C.InstalledCacheSize2);
  C.Strings = ReadStrings(N, 255);
  // String numbers start at 1 and 0 means no string, so the number may equal the count but not
  // exceed it: with two strings, 2 passes and 3 fails.
  if (C.SocketDesignation > C.Strings.size()) {
    N.Key("socket-designation")
        .Fail("names string " + std::to_string(C.SocketDesignation) + " but \"strings\" holds " +
              std::to_string(C.Strings.size()));
  }
  return emu::board::EncodeCacheHobData(C);
}

// Follows the same path as ReadCacheHob, from named fields over defaults to the encoder, but has
// to merge the two overlapping family keys first.
std::vector<uint8_t> ReadProcessorHob(const ScenarioNode& N) {
  N.Object({"processor-index", "processor-type", "processor-family", "processor-family-2",
            "manufacturer-first", "processor-id", "version-first", "voltage", "external-clock",
            "max-speed", "current-speed", "status", "processor-upgrade", "core-count",
            "cores-enabled", "thread-count", "processor-characteristics", "strings"});
  emu::board::ProcessorHobSpec P;
  Read(N, "processor-index", P.ProcessorIndex);
  Read(N, "processor-type", P.ProcessorType);
  // Both family fields start at data offset 5: the family is the low byte of family 2.
  Read(N, "processor-family-2", P.ProcessorFamily2);
  // Handled after family 2, because reading the wider value later would overwrite the low byte
  // merged here.
  if (N.Has("processor-family")) {
    uint8_t Family = 0;
    Read(N, "processor-family", Family);
    // Both keys may be given if they agree: family 0xC6 passes with family 2 0x01C6 and fails with
    // 0x01C7. Without the wider key its low byte is only a default, so there is nothing to
    // compare.
    if (N.Has("processor-family-2") && (P.ProcessorFamily2 & 0xFF) != Family) {
      N.Key("processor-family-2")
          .Fail("its low byte is \"processor-family\" (both start at data offset 5)");
    }
    // Only the low byte changes: a starting value of 0x0200 with family 0xC6 gives 0x02C6. When
    // both keys were given, the bytes already agree and the value stays the same.
    P.ProcessorFamily2 = static_cast<uint16_t>((P.ProcessorFamily2 & 0xFF00) | Family);
  }
  ReadFlag(N, "manufacturer-first", P.ManufacturerFirst);
  Read(N, "processor-id", P.ProcessorId);
  ReadFlag(N, "version-first", P.VersionFirst);
  Read(N, "voltage", P.Voltage);
  Read(N, "external-clock", P.ExternalClock);
  Read(N, "max-speed", P.MaxSpeed);
  Read(N, "current-speed", P.CurrentSpeed);
  Read(N, "status", P.Status);
  Read(N, "processor-upgrade", P.ProcessorUpgrade);
  Read(N, "core-count", P.CoreCount);
  Read(N, "cores-enabled", P.CoresEnabled);
  Read(N, "thread-count", P.ThreadCount);
  Read(N, "processor-characteristics", P.ProcessorCharacteristics);
  P.Strings = ReadStrings(N, 2);
  return emu::board::EncodeProcessorHobData(P);
}

} // namespace dxe_tools
