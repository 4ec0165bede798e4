// Boot key "processors": the board's processors (count, MTRR capabilities and reset values,
// CPUID), MP services, the processor driver's write-combining, the graphics device, the host
// bridge's top of upper usable memory and the high-MMIO HOB.
#include "common/firmware_services/board_guids.h"
#include "platform/cpu/processor_board.h"
#include "tools/scenario/scenario_keys.h"

namespace dxe_tools {
namespace {

using emu::board::ProcessorBoard;

// Turns the "processors" object of a boot into changes to the ProcessorBoard kept in Spec.Parts.
// ReadProcessorKeys first checks the object's key names, then overwrites just the settings whose
// keys are present, so an entry of "boots" keeps the values read earlier for the rest. ReadPairs
// and ReadGraphics instead replace their part as a whole. "high-mmio" goes to the boot's HOB list
// and not to the board.
void ReadGraphics(const ScenarioNode& N, ProcessorBoard& S) {
  S.Graphics.reset();
  if (N.Value.is_null()) {
    return;
  }
  N.Object({"vendor-id", "device-id", "aperture-bar", "aperture-size-field"});
  // Starts from a fresh GraphicsSettings, so keys left out take its defaults and not the values of
  // an earlier reading.
  emu::board::GraphicsSettings G;
  if (N.Has("vendor-id")) {
    G.VendorId = static_cast<uint16_t>(N.Key("vendor-id").Integer(0xFFFF));
  }
  if (N.Has("device-id")) {
    G.DeviceId = static_cast<uint16_t>(N.Key("device-id").Integer(0xFFFF));
  }
  if (N.Has("aperture-bar")) {
    G.ApertureBar = N.Key("aperture-bar").Integer();
  }
  if (N.Has("aperture-size-field")) {
    G.ApertureSizeField = static_cast<uint8_t>(N.Key("aperture-size-field").Integer(31));
  }
  S.Graphics = G;
}

void ReadPairs(const ScenarioNode& N, ProcessorBoard& S) {
  N.Array();
  // The given list replaces earlier pairs instead of adding to them; an empty array leaves no
  // pairs.
  S.Pairs.clear();
  for (size_t I = 0; I < N.Value.size(); ++I) {
    ScenarioNode P = N.Item(I);
    P.Object({"base", "mask"});
    if (!P.Has("base") || !P.Has("mask")) {
      P.Fail("expected \"base\" and \"mask\"");
    }
    S.Pairs.push_back({P.Key("base").Integer(), P.Key("mask").Integer()});
  }
}

void ReadProcessorKeys(const ScenarioNode& Top, emu::board::BootSpec& Spec) {
  if (!Top.Has("processors")) {
    return;
  }
  ScenarioNode N = Top.Key("processors");
  N.Object({"count", "variable-mtrrs", "fixed-mtrrs", "write-combining", "cpuid-mtrr",
            "address-bits", "def-type", "mtrr-pairs", "mp-services", "refuse-write-combining",
            "graphics", "touud", "high-mmio"});
  ProcessorBoard& S = Spec.Parts.Get<ProcessorBoard>();
  auto Flag = [&](const char* Name, bool& Out) {
    if (N.Has(Name)) {
      Out = N.Key(Name).Bool();
    }
  };
  if (N.Has("count")) {
    S.Count = N.Key("count").Integer(64, 1);
  }
  if (N.Has("variable-mtrrs")) {
    S.VariableCount = static_cast<uint32_t>(N.Key("variable-mtrrs").Integer(32));
  }
  Flag("fixed-mtrrs", S.FixedRanges);
  Flag("write-combining", S.WriteCombining);
  Flag("cpuid-mtrr", S.CpuidMtrr);
  if (N.Has("address-bits")) {
    // Integer takes the maximum before the minimum, so this accepts 32 to 52.
    S.AddressBits = static_cast<uint32_t>(N.Key("address-bits").Integer(52, 32));
  }
  if (N.Has("def-type")) {
    S.DefType = N.Key("def-type").Integer(0xFFF);
  }
  if (N.Has("mtrr-pairs")) {
    ReadPairs(N.Key("mtrr-pairs"), S);
  }
  Flag("mp-services", S.MpServices);
  Flag("refuse-write-combining", S.RefuseWriteCombining);
  if (N.Has("graphics")) {
    ReadGraphics(N.Key("graphics"), S);
  }
  if (N.Has("touud")) {
    ScenarioNode T = N.Key("touud");
    // An absent key keeps the earlier value, while null clears it and leaves Touud without one.
    S.Touud.reset();
    if (!T.Value.is_null()) {
      S.Touud = T.Integer();
    }
  }
  if (N.Has("high-mmio")) {
    uint8_t Flag = N.Key("high-mmio").Bool() ? 1 : 0;
    // The flag is the first of four data bytes: true gives 1, 0, 0, 0.
    Spec.Hobs.push_back({emu::board::HobSpec::Guid, gHighMmioHobGuid, {Flag, 0, 0, 0}});
  }
}

constexpr const char* kNames[] = {"processors"};

} // namespace

extern const ScenarioKeys kProcessorKeys = {kNames, nullptr, ReadProcessorKeys};

} // namespace dxe_tools
