// Export tpm/: the event log as the firmware handed it out (eventlog.bin, crypto-agile for a
// TPM 2.0, for tpm2_eventlog; SHA-1 records for a TPM 1.2) and the final PCR values the TPM
// reported (pcrs.json: bank name to a map of PCR index to hex digest).
#include <nlohmann/json.hpp>

#include "platform/tpm/tpm_algorithms.h"
#include "platform/tpm/tpm_settings.h"
#include "tools/export/export_writer.h"
#include "tools/report/report_format.h"

namespace dxe_tools {
namespace {

bool Write(const std::filesystem::path& Directory, const emu::board::BootResult& Boot,
           std::string* Error) {
  const std::filesystem::path Tpm = Directory / "tpm";
  std::error_code Code;
  std::filesystem::remove_all(Tpm, Code); // nothing stale from an earlier run
  const auto* Seen = Boot.Parts.Find<emu::board::TpmObservation>();
  if (Seen == nullptr || Seen->Pcrs.empty()) {
    return true;
  }
  std::filesystem::create_directories(Tpm, Code);
  if (Code) {
    *Error = Tpm.string() + ": " + Code.message();
    return false;
  }
  if (!Seen->EventLog.empty() &&
      !WriteExportFile(Tpm / "eventlog.bin", Seen->EventLog.data(), Seen->EventLog.size(), Error)) {
    return false;
  }
  nlohmann::ordered_json Pcrs = nlohmann::ordered_json::object();
  for (const auto& Bank : Seen->Pcrs) {
    const emu::TpmAlgorithm* Algorithm = emu::TpmAlgorithmById(Bank.Algorithm);
    nlohmann::ordered_json Values = nlohmann::ordered_json::object();
    for (size_t Index = 0; Index < Bank.Values.size(); ++Index) {
      if (!Bank.Values[Index].empty()) {
        Values[std::to_string(Index)] = HexDigits(Bank.Values[Index]);
      }
    }
    Pcrs[Algorithm != nullptr ? std::string(Algorithm->Name) : Hex(Bank.Algorithm, 4)] = Values;
  }
  const std::string Text = Pcrs.dump(2) + "\n";
  return WriteExportFile(Tpm / "pcrs.json", Text.data(), Text.size(), Error);
}

} // namespace

extern const ExportWriter kTpmExport = {Write, nullptr};

} // namespace dxe_tools
