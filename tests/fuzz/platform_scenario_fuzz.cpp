// The scenario-file reader fed arbitrary text: it gives a scenario with at least one boot, or an
// error that names the file, and never lets an exception out.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "tools/scenario_json.h"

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
    std::fprintf(stderr, "platform_scenario_fuzz: an exception left the reader\n");
    std::abort();
  }
  if (Parsed ? Scenario.Boots.empty() : Error.rfind("fuzz.json: ", 0) != 0) {
    std::fprintf(stderr, "platform_scenario_fuzz: %s\n",
                 Parsed ? "a scenario without boots" : "an error that does not name the file");
    std::abort();
  }
  return 0;
}
