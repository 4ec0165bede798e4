// An exported boot of any content read back the way dxe-diff reads it, and a report of any shape
// drawn as the HTML page: a message or a page, never a crash; a model equals itself.
// Input: report.json's text, then optionally a NUL byte and the first boot's variables.json.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/diff/boot_input.h"
#include "tools/diff/json_diff.h"
#include "tools/html/html_page.h"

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
