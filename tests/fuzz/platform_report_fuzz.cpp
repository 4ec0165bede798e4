// An exported boot of any content read back the way dxe-diff reads it, and a report of any shape
// drawn as the HTML page: a message or a page, never a crash; a model equals itself.
// Input: report.json's text, then optionally a NUL byte and the first boot's variables.json.
// Mutations go through the report's JSON structure, so that every section's drawing is reached.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/fuzz/json_mutator.h"
#include "tools/diff/boot_input.h"
#include "tools/diff/json_diff.h"
#include "tools/html/html_page.h"

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* Data, size_t Size, size_t MaxSize,
                                          unsigned int Seed) {
  const auto* Split = static_cast<uint8_t*>(std::memchr(Data, 0, Size));
  if (Split == nullptr) {
    return dxe_fuzz::MutateJsonText(Data, Size, MaxSize, Seed);
  }
  // The report mutated in place, the variables kept after it.
  const std::string Variables(reinterpret_cast<const char*>(Split), Data + Size - Split);
  const size_t ReportSize = static_cast<size_t>(Split - Data);
  if (MaxSize <= Variables.size()) {
    return Size;
  }
  const size_t NewReport =
      dxe_fuzz::MutateJsonText(Data, ReportSize, MaxSize - Variables.size(), Seed);
  std::memcpy(Data + NewReport, Variables.data(), Variables.size());
  return NewReport + Variables.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string Input(reinterpret_cast<const char*>(Data), Size);
  size_t Split = Input.find('\0');
  dxe_diff::ExportTexts Texts;
  Texts.ReportName = "report.json";
  Texts.Report = Input.substr(0, Split);
  if (Split != std::string::npos) {
    Texts.Variables = {{"variables.json", Input.substr(Split + 1)}};
  }
  dxe_diff::BootSide Side;
  std::string Error;
  if (dxe_diff::ModelFromExport(Texts, &Side, &Error)) {
    if (!dxe_diff::CompareJson(Side.Model, Side.Model).empty()) {
      std::abort();
    }
    for (const auto& D : dxe_diff::CompareJson(Side.Model, nlohmann::ordered_json::object())) {
      (void)dxe_diff::DifferenceText(D);
    }
  } else if (Error.empty()) {
    std::abort();
  }
  auto Report = nlohmann::ordered_json::parse(Texts.Report, nullptr, /*allow_exceptions=*/false);
  if (!Report.is_discarded()) {
    (void)dxe_html::RenderPage(Report);
  }
  return 0;
}
