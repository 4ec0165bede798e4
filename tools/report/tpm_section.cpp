// Report section: the board's TPM: its kind and banks, the protocols published, every
// HashLogExtendEvent call, the events logged with their digests, and the final PCR values the
// TPM reports.
#include "platform/tpm/tpm_algorithms.h"
#include "platform/tpm/tpm_settings.h"
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;
using emu::board::TpmKind;

// Reports what was observed of the board's TPM: its kind, banks and protocols, the extend calls,
// the logged events with digests, and the PCR values. Build converts the observation to JSON,
// turning known algorithm and event numbers into names and others into hex. Print works from that
// JSON and shortens it: event data that is not text becomes a byte count, and PCRs still at a
// reset value are left out. Without an observation there is no "tpm" key, and nothing is printed.
const char* KindName(TpmKind Kind) {
  switch (Kind) {
  case TpmKind::Tpm20:
    return "2.0";
  case TpmKind::Tpm12:
    return "1.2";
  case TpmKind::None:
    break;
  }
  // Placed after the switch, so None and any value outside the enumerators both end here.
  return "none";
}

std::string BankName(TPM_ALG_ID Id) {
  const emu::TpmAlgorithm* Algorithm = emu::TpmAlgorithmById(Id);
  // An algorithm missing from the table is shown as its four-digit hex id. The explicit
  // std::string gives both arms the same type.
  return Algorithm != nullptr ? std::string(Algorithm->Name) : Hex(Id, 4);
}

std::string EventTypeName(uint32_t Type) {
  switch (Type) {
  case EV_NO_ACTION:
    return "EV_NO_ACTION";
  case EV_SEPARATOR:
    return "EV_SEPARATOR";
  case EV_EFI_ACTION:
    return "EV_EFI_ACTION";
  default:
    return Hex(Type, 8);
  }
}

// The event data as text when it is printable ASCII, as an action string is.
Json DataText(const std::vector<uint8_t>& Data) {
  std::string Text;
  for (uint8_t B : Data) {
    // One byte outside space to '~' makes the whole text null, even a terminating NUL. Print then
    // shows the size instead.
    if (B < ' ' || B > '~') {
      return nullptr;
    }
    Text += static_cast<char>(B);
  }
  return TextOrNull(Text);
}

// A PCR still at the value TPM2_Startup or TPM_Startup gives it: all zeros, or all ones for
// the PCRs only a dynamic root of trust resets.
bool AtResetValue(const std::string& Digits) {
  // Takes hex digits, not bytes, and the all-ones test matches lowercase 'f' only, so it depends
  // on HexDigits writing lowercase. A SHA-1 PCR of 40 zeros counts as reset; a single other digit
  // makes it count as changed.
  return Digits.find_first_not_of('0') == std::string::npos ||
         Digits.find_first_not_of('f') == std::string::npos;
}

void Build(const emu::board::BootResult& Boot, Json& Out) {
  const auto* Seen = Boot.Parts.Find<emu::board::TpmObservation>();
  if (Seen == nullptr) {
    // The key is left out entirely, not set to null, and Print tests for it with contains().
    return;
  }
  Json Banks = Json::array();
  for (TPM_ALG_ID Bank : Seen->ActiveBanks) {
    Banks.push_back(BankName(Bank));
  }
  Json Calls = Json::array();
  for (const auto& Call : Seen->Calls) {
    Calls.push_back({{"protocol", Call.Protocol},
                     {"pcr", Call.Pcr},
                     {"status", StatusText(Call.Status)},
                     {"by", OriginJson(Call.By)}});
  }
  Json Events = Json::array();
  for (const auto& Event : Seen->Events) {
    Json Digests = Json::array();
    for (const auto& Digest : Event.Digests) {
      Digests.push_back(
          {{"algorithm", BankName(Digest.Algorithm)}, {"digest", HexDigits(Digest.Bytes)}});
    }
    // The data is kept both as hex and, where possible, as text, so the JSON loses nothing when
    // the text is null.
    Events.push_back({{"protocol", Event.Protocol},
                      {"pcr", Event.Pcr},
                      {"type", EventTypeName(Event.Type)},
                      {"digests", Digests},
                      {"data", HexDigits(Event.Data)},
                      {"text", DataText(Event.Data)},
                      {"logged", Event.Logged},
                      {"by", OriginJson(Event.By)}});
  }
  Json Pcrs = Json::array();
  for (const auto& Bank : Seen->Pcrs) {
    Json Values = Json::array();
    for (const auto& Value : Bank.Values) {
      // A PCR without a value becomes null instead of being dropped, because its place in the
      // array is its PCR number.
      Values.push_back(Value.empty() ? Json(nullptr) : Json(HexDigits(Value)));
    }
    Pcrs.push_back({{"bank", BankName(Bank.Algorithm)}, {"values", Values}});
  }
  // An empty LogFormat makes "event-log" null, which Print takes as no log to mention. Both arms
  // there are wrapped in Json because the conditional operator needs a common type.
  Out["tpm"] = {{"kind", KindName(Seen->Kind)},
                {"manufacturer", TextOrNull(Seen->Manufacturer)},
                {"protocols", {{"tcg2", Seen->Tcg2Protocol}, {"tcg", Seen->TcgProtocol}}},
                {"active-banks", Banks},
                {"event-log", Seen->LogFormat.empty() ? Json(nullptr)
                                                      : Json({{"format", Seen->LogFormat},
                                                              {"bytes", Seen->EventLog.size()},
                                                              {"truncated", Seen->LogTruncated}})},
                {"hash-log-extend-calls", Calls},
                {"events", Events},
                {"pcrs", Pcrs}};
}

void Print(const Json& Boot, std::ostream& Out) {
  if (!Boot.contains("tpm")) {
    return;
  }
  const Json& Tpm = Boot["tpm"];
  Out << "  TPM: " << Tpm["kind"].get<std::string>();
  if (Tpm["manufacturer"].is_string()) {
    Out << " (" << Tpm["manufacturer"].get<std::string>() << ")";
  }
  for (const Json& Bank : Tpm["active-banks"]) {
    Out << " " << Bank.get<std::string>();
  }
  // " none" appears only when both flags are false, so the list after the colon is never blank.
  Out << "; protocols:" << (Tpm["protocols"]["tcg2"].get<bool>() ? " TCG2" : "")
      << (Tpm["protocols"]["tcg"].get<bool>() ? " TCG" : "")
      << (!Tpm["protocols"]["tcg2"].get<bool>() && !Tpm["protocols"]["tcg"].get<bool>() ? " none"
                                                                                        : "");
  if (Tpm["event-log"].is_object()) {
    Out << "; event log " << Tpm["event-log"]["format"].get<std::string>() << ", "
        << Tpm["event-log"]["bytes"].get<size_t>() << " bytes"
        << (Tpm["event-log"]["truncated"].get<bool>() ? ", TRUNCATED" : "");
  }
  Out << "\n";
  for (const Json& Call : Tpm["hash-log-extend-calls"]) {
    Out << "    " << Call["protocol"].get<std::string>() << ".HashLogExtendEvent PCR "
        << Call["pcr"].get<uint32_t>() << ": " << Call["status"].get<std::string>() << ", by "
        << ByText(Call["by"]) << "\n";
  }
  for (const Json& Event : Tpm["events"]) {
    Out << "    event PCR " << Event["pcr"].get<uint32_t>() << " "
        << Event["type"].get<std::string>() << " ";
    if (Event["text"].is_string()) {
      Out << "\"" << Event["text"].get<std::string>() << "\"";
    } else {
      // Two hex digits stand for one byte, so 40 digits print as 20 bytes.
      Out << Event["data"].get<std::string>().size() / 2 << " bytes";
    }
    Out << (Event["logged"].get<bool>() ? "" : " (not logged)") << "\n";
    for (const Json& Digest : Event["digests"]) {
      Out << "      " << Digest["algorithm"].get<std::string>() << " "
          << Digest["digest"].get<std::string>() << "\n";
    }
  }
  for (const Json& Bank : Tpm["pcrs"]) {
    size_t Index = 0;
    for (const Json& Value : Bank["values"]) {
      if (Value.is_string()) {
        const std::string Digits = Value.get<std::string>();
        // Only PCRs that differ from both reset patterns are printed; the full set stays in the
        // JSON.
        if (!AtResetValue(Digits)) {
          Out << "    PCR " << Index << " " << Bank["bank"].get<std::string>() << " " << Digits
              << "\n";
        }
      }
      // Counts null and skipped values too, so the printed number remains the real PCR index.
      ++Index;
    }
  }
}

} // namespace

extern const ReportSection kTpmSection = {Build, Print};

} // namespace dxe_tools
