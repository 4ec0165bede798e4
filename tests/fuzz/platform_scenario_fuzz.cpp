// The scenario-file reader fed arbitrary text, and every scenario it accepts booted: it gives a
// scenario with at least one boot, or an error that names the file, and never lets an exception
// out; the boots (two at most, to keep each run short) end without a host crash, and their
// report is built and drawn as text and as the page. Mutations go through the JSON structure.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "platform/boot/boot_runner.h"
#include "tests/fuzz/json_mutator.h"
#include "tools/html/html_page.h"
#include "tools/report.h"
#include "tools/scenario_json.h"

namespace {

[[noreturn]] void Fail(const char* What) {
  std::fprintf(stderr, "platform_scenario_fuzz: %s\n", What);
  std::abort();
}

void BootAndReport(emu::board::Scenario Scenario) {
  if (Scenario.Boots.size() > 2) {
    Scenario.Boots.resize(2);
  }
  // The runner keeps the scenario; the report reads it back from there rather than a copy.
  emu::board::BootRunner Runner(std::move(Scenario), emu::board::DriversIn(DXE_FUZZ_DRIVER_DIR));
  const std::vector<emu::board::BootResult> Results = Runner.BootAll();
  const nlohmann::ordered_json Report = dxe_tools::BuildReport(Runner.Board(), Results);
  if (dxe_tools::RenderReportText(Report).empty() || dxe_html::RenderPage(Report).empty()) {
    Fail("an empty report");
  }
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* Data, size_t Size, size_t MaxSize,
                                          unsigned int Seed) {
  return dxe_fuzz::MutateJsonText(Data, Size, MaxSize, Seed);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  emu::board::Scenario Scenario;
  std::string Error;
  bool Parsed = false;
  try {
    Parsed = dxe_tools::ParseScenario(std::string_view(reinterpret_cast<const char*>(Data), Size),
                                      "fuzz.json", &Scenario, &Error);
  } catch (const std::exception& Escaped) {
    std::fprintf(stderr, "platform_scenario_fuzz: an exception left the reader: %s\n",
                 Escaped.what());
    std::abort();
  } catch (...) {
    Fail("an exception left the reader");
  }
  if (Parsed ? Scenario.Boots.empty() : Error.rfind("fuzz.json: ", 0) != 0) {
    Fail(Parsed ? "a scenario without boots" : "an error that does not name the file");
  }
  if (Parsed) {
    BootAndReport(std::move(Scenario));
  }
  return 0;
}
