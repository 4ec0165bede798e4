// Reads an exported boot folder into one comparison model, and boots a scenario file into one.
#include "tools/diff/boot_input.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/boot/boot_runner.h"
#include "tools/export.h"
#include "tools/report.h"
#include "tools/scenario_json.h"

namespace dxe_diff {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// The one check after the copy also covers a file that did not open. An empty file is no error:
// copying nothing marks Text as failed, not File, and the result is an empty string.
bool ReadText(const fs::path& Path, std::string* Out, std::string* Error) {
  std::ifstream File(Path, std::ios::binary);
  std::ostringstream Text;
  Text << File.rdbuf();
  if (!File) {
    *Error = Path.string() + ": cannot be read";
    return false;
  }
  *Out = Text.str();
  return true;
}

// AttachVariableData indexes name, guid and data of each exported entry without looking first, so
// a list has to pass here before it goes there.
bool IsVariableList(const Json& List) {
  if (!List.is_array()) {
    return false;
  }
  for (const auto& V : List) {
    if (!V.is_object() || !V.contains("name") || !V["name"].is_string() || !V.contains("guid") ||
        !V["guid"].is_string() || !V.contains("data") || !V["data"].is_string()) {
      return false;
    }
  }
  return true;
}

// Gives each variable the boot ended with its data, from the exported variable list.
void AttachVariableData(Json* Boot, const Json& Variables) {
  // A boot without a list of variables is left as it is; nothing is added to it.
  if (!Boot->contains("variables-at-end") || !(*Boot)["variables-at-end"].is_array()) {
    return;
  }
  for (auto& V : (*Boot)["variables-at-end"]) {
    if (!V.is_object()) {
      continue;
    }
    // Name and guid must both match, since one name can exist under several guids. The search does
    // not stop at a match, so of duplicate entries the last one's data stays; a variable with no
    // match gets no data.
    for (const auto& Exported : Variables) {
      if (V.contains("name") && V["name"] == Exported["name"] && V.contains("guid") &&
          V["guid"] == Exported["guid"]) {
        V["data"] = Exported["data"];
      }
    }
  }
}

// A temporary folder that removes itself.
struct ScratchFolder {
  // Stays empty when the folder could not be made; BootScenario checks for that before writing,
  // and the destructor then removes nothing.
  fs::path Path;
  ScratchFolder() {
    std::string Template = (fs::temp_directory_path() / "dxe-diff-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in Template itself, so Path is taken from
    // Template afterwards.
    if (mkdtemp(Template.data()) != nullptr) {
      Path = Template;
    }
  }
  ~ScratchFolder() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code Ignored;
    if (!Path.empty()) {
      fs::remove_all(Path, Ignored);
    }
  }
};

bool BootScenario(const std::string& File, const std::string& DriverFolder, BootSide* Side,
                  std::string* Error, bool Images) {
  emu::board::Scenario Board;
  if (!dxe_tools::LoadScenarioFile(File, &Board, Error)) {
    return false;
  }
  emu::board::DriverPaths Drivers =
      Images ? emu::board::ImagesIn(DriverFolder) : emu::board::DriversIn(DriverFolder);
  // Checked before the runner gets the paths, so that a folder without drivers ends in a message
  // that names the option to use.
  for (const std::string* Path : {&Drivers.Board, &Drivers.Capsule}) {
    if (access(Path->c_str(), R_OK) != 0) {
      *Error =
          "no driver at " + *Path + " (build the drivers, or name their folder with --drivers DIR)";
      return false;
    }
  }
  emu::board::BootRunner Runner(Board, Drivers);
  std::vector<emu::board::BootResult> Results = Runner.BootAll();
  Json Report = dxe_tools::BuildReport(Board, Results);
  // Through the export, so that a booted scenario and an exported folder compare alike.
  ScratchFolder Scratch;
  if (Scratch.Path.empty()) {
    *Error = "cannot make a temporary folder";
    return false;
  }
  if (!dxe_tools::WriteExport(Scratch.Path.string(), Results, Report, Error)) {
    return false;
  }
  // Side receives parsed JSON and no path into the folder, so Scratch can delete the files as soon
  // as this returns.
  return ReadExport(Scratch.Path.string(), Side, Error);
}

} // namespace

// Side is written only after the last check, so a failed call leaves it as it was.
bool ModelFromExport(const ExportTexts& Texts, BootSide* Side, std::string* Error) {
  // With exceptions off, bad JSON comes back as a discarded value, which has to be tested before
  // any other use.
  Json Report = Json::parse(Texts.Report, nullptr, /*allow_exceptions=*/false);
  if (Report.is_discarded()) {
    *Error = Texts.ReportName + ": not valid JSON";
    return false;
  }
  if (!Report.is_object() || !Report.contains("boots") || !Report["boots"].is_array()) {
    *Error = Texts.ReportName + ": not a boot report (no list of boots)";
    return false;
  }
  // A report that carries no format version is let through; only a different one is refused.
  if (Report.contains("format-version") && Report["format-version"] != kReportFormatVersion) {
    *Error = Texts.ReportName + ": report format " + Report["format-version"].dump() +
             " is not the one this tool reads (" + std::to_string(kReportFormatVersion) + ")";
    return false;
  }
  Json& Boots = Report["boots"];
  for (size_t I = 0; I < Boots.size(); ++I) {
    if (!Boots[I].is_object()) {
      *Error = Texts.ReportName + ": boot " + std::to_string(I + 1) + " is not an object";
      return false;
    }
    // Variables runs parallel to the boots by index. A boot past its end, or one whose entry has
    // an empty name, keeps the report's own records without data.
    if (I >= Texts.Variables.size() || Texts.Variables[I].first.empty()) {
      continue;
    }
    const auto& [Name, Text] = Texts.Variables[I];
    Json Variables = Json::parse(Text, nullptr, /*allow_exceptions=*/false);
    if (Variables.is_discarded()) {
      *Error = Name + ": not valid JSON";
      return false;
    }
    if (!IsVariableList(Variables)) {
      *Error = Name + ": not a list of variables with name, guid and data";
      return false;
    }
    AttachVariableData(&Boots[I], Variables);
  }
  // Report is not const, so looking up a missing "scenario" adds a null, which is no string and
  // gives an empty name; the erase below removes it again.
  Side->Scenario = Report["scenario"].is_string() ? Report["scenario"].get<std::string>() : "";
  // The name and the format version leave the model so that they do not turn up as differences
  // between two boots.
  Report.erase("scenario");
  Report.erase("format-version");
  Side->Model = std::move(Report);
  return true;
}

bool ReadExport(const std::string& Folder, BootSide* Side, std::string* Error) {
  fs::path Root(Folder);
  std::error_code Code;
  if (!fs::is_regular_file(Root / "report.json", Code)) {
    *Error = Folder + ": not an exported boot (no report.json)";
    return false;
  }
  ExportTexts Texts;
  Texts.ReportName = (Root / "report.json").string();
  if (!ReadText(Root / "report.json", &Texts.Report, Error)) {
    return false;
  }
  // Each boot of several has its own folder; the last boot's variables also lie at the root.
  for (size_t Boot = 1;; ++Boot) {
    // Folders are counted from boot-1 until one has no variables.json. With boot-1, boot-2 and
    // boot-4 the search ends at 3 and boot-4 is not read.
    fs::path File = Root / ("boot-" + std::to_string(Boot)) / "variables.json";
    if (!fs::is_regular_file(File, Code)) {
      break;
    }
    Texts.Variables.emplace_back(File.string(), "");
    if (!ReadText(File, &Texts.Variables.back().second, Error)) {
      return false;
    }
  }
  if (Texts.Variables.empty() && fs::is_regular_file(Root / "variables.json", Code)) {
    // One boot, or an export whose boots carry no folders: the root list is the last boot's.
    Json Report = Json::parse(Texts.Report, nullptr, false);
    // This parse only counts the boots. Unusable JSON counts as 0 here and gets its message from
    // ModelFromExport. The count also has to be above 0 before back() may be used.
    size_t Count = Report.is_object() && Report.contains("boots") && Report["boots"].is_array()
                       ? Report["boots"].size()
                       : 0;
    if (Count > 0) {
      // With three boots, the first two entries stay empty and are skipped later; the third takes
      // the root list.
      Texts.Variables.resize(Count);
      Texts.Variables.back().first = (Root / "variables.json").string();
      if (!ReadText(Root / "variables.json", &Texts.Variables.back().second, Error)) {
        return false;
      }
    }
  }
  return ModelFromExport(Texts, Side, Error);
}

// A report's JSON says its format version; a scenario's never does.
bool IsReportFile(const std::string& Path) {
  std::ifstream File(Path, std::ios::binary);
  // Text that is not JSON gives a discarded value, which is no object, so LoadSide goes on to
  // treat the file as a scenario.
  Json Top = Json::parse(File, nullptr, /*allow_exceptions=*/false);
  return Top.is_object() && Top.contains("format-version") && Top.contains("boots");
}

bool LoadSide(const std::string& Path, const std::string& DriverFolder, BootSide* Side,
              std::string* Error, bool Images) {
  std::error_code Code;
  // The order decides the reading: a folder is an export, a file with a report's keys is a report,
  // and any other regular file is booted as a scenario.
  if (fs::is_directory(Path, Code)) {
    return ReadExport(Path, Side, Error);
  }
  if (fs::is_regular_file(Path, Code) && IsReportFile(Path)) {
    // An export's report.json comes with the variables beside it; another report comes alone.
    fs::path Folder = fs::path(Path).parent_path();
    if (fs::path(Path).filename() == "report.json") {
      // A bare "report.json" has an empty parent path, which stands for the current folder.
      return ReadExport(Folder.empty() ? "." : Folder.string(), Side, Error);
    }
    ExportTexts Texts;
    Texts.ReportName = Path;
    return ReadText(Path, &Texts.Report, Error) && ModelFromExport(Texts, Side, Error);
  }
  if (fs::is_regular_file(Path, Code)) {
    return BootScenario(Path, DriverFolder, Side, Error, Images);
  }
  *Error = Path + ": no such export folder or scenario file";
  return false;
}

} // namespace dxe_diff
