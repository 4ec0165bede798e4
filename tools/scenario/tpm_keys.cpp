// Boot key of the board's TPM: "tpm" with the TPM's kind, its PCR banks, which protocols the
// platform publishes and the size of their event log.
#include <algorithm>

#include "platform/tpm/tpm_algorithms.h"
#include "platform/tpm/tpm_settings.h"
#include "tools/scenario/scenario_keys.h"

namespace dxe_tools {
namespace {

using emu::board::TpmKind;

// The banks libtpms implements; SM3 it does not.
constexpr const char* kBankNames[] = {"sha1", "sha256", "sha384", "sha512"};

// Reads the "tpm" object into the boot's TpmSettings, changing only the settings whose keys are
// present. ReadBanks turns the bank names into algorithm ids in the order given and refuses
// unknown names, repeats and an empty list. Its result replaces the earlier bank list as a whole.
std::vector<TPM_ALG_ID> ReadBanks(const ScenarioNode& Banks) {
  Banks.Array();
  std::vector<TPM_ALG_ID> Ids;
  for (size_t I = 0; I < Banks.Value.size(); ++I) {
    ScenarioNode Bank = Banks.Item(I);
    const std::string Name = Bank.String();
    const bool Known =
        std::find(std::begin(kBankNames), std::end(kBankNames), Name) != std::end(kBankNames);
    if (!Known) {
      Bank.Fail("expected \"sha1\", \"sha256\", \"sha384\" or \"sha512\"");
    }
    // The lookup's result is used without a check, so a name added to kBankNames must also be
    // known to TpmAlgorithmByName.
    const TPM_ALG_ID Id = emu::TpmAlgorithmByName(Name)->Id;
    if (std::find(Ids.begin(), Ids.end(), Id) != Ids.end()) {
      Bank.Fail("bank given twice");
    }
    Ids.push_back(Id);
  }
  // Applies to every list given, whatever "kind" says.
  if (Ids.empty()) {
    Banks.Fail("a TPM 2.0 needs at least one bank");
  }
  return Ids;
}

void ReadTpmKeys(const ScenarioNode& N, emu::board::BootSpec& Spec) {
  if (!N.Has("tpm")) {
    return;
  }
  ScenarioNode Tpm = N.Key("tpm");
  Tpm.Object({"kind", "banks", "tcg2-protocol", "tcg-protocol", "event-log-size"});
  auto& Settings = Spec.Parts.Get<emu::board::TpmSettings>();
  if (Tpm.Has("kind")) {
    // The kinds are strings: a JSON number 2.0 matches no choice and fails.
    Settings.Kind = Tpm.Key("kind").Choice<TpmKind>(
        {{"2.0", TpmKind::Tpm20}, {"1.2", TpmKind::Tpm12}, {"none", TpmKind::None}});
  }
  if (Tpm.Has("banks")) {
    Settings.Banks = ReadBanks(Tpm.Key("banks"));
  }
  if (Tpm.Has("tcg2-protocol")) {
    Settings.Tcg2Protocol = Tpm.Key("tcg2-protocol").Bool();
  }
  if (Tpm.Has("tcg-protocol")) {
    Settings.TcgProtocol = Tpm.Key("tcg-protocol").Bool();
  }
  if (Tpm.Has("event-log-size")) {
    // The maximum, 0x100000 (1 MiB), fits in 32 bits, so the cast loses nothing.
    Settings.EventLogSize = static_cast<uint32_t>(Tpm.Key("event-log-size").Integer(0x100000, 0));
  }
}

constexpr const char* kNames[] = {"tpm"};

} // namespace

extern const ScenarioKeys kTpmKeys = {kNames, nullptr, ReadTpmKeys};

} // namespace dxe_tools
