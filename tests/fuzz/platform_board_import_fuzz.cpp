// The board import fed arbitrary files: the first byte chooses a dmidecode dump or an acpidump
// text, the rest is the file. Whatever the import accepts must be a scenario the boot tool takes
// as it stands, so the scenario it prints is parsed again.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/import/board_import.h"
#include "tools/scenario_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) {
    return 0;
  }
  const bool Acpi = (Data[0] & 1) != 0;
  std::span<const uint8_t> File(Data + 1, Size - 1);
  dxe_tools::ImportOptions Options;
  nlohmann::ordered_json Scenario;
  std::vector<std::string> Notes;
  std::string Error;
  bool Taken;
  if (Acpi) {
    nlohmann::ordered_json Tables;
    Taken = dxe_tools::ImportAcpidump(
        std::string_view(reinterpret_cast<const char*>(File.data()), File.size()), Options, &Tables,
        &Notes, &Error);
    Scenario["acpi"] = Tables;
  } else {
    nlohmann::ordered_json Hobs = nlohmann::ordered_json::array();
    Taken = dxe_tools::ImportSmbiosDump(File, Options, &Hobs, &Notes, &Error);
    Scenario["hobs"] = Hobs;
  }
  if (!Taken) {
    return 0;
  }
  emu::board::Scenario Board;
  if (!dxe_tools::ParseScenario(Scenario.dump(), "import", &Board, &Error)) {
    std::fprintf(stderr, "the import made a scenario the tool refuses: %s\n", Error.c_str());
    std::abort();
  }
  return 0;
}
