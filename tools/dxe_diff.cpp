// dxe-diff: compares two boots, each an exported folder (dxe-boot --export) or a scenario file
// booted on the emulated platform; exit status 0 when equal, 1 when different, 2 for bad input.
#include <iostream>

#include <CLI/CLI.hpp>

#include "tools/command_line.h"
#include "tools/diff/boot_input.h"
#include "tools/diff/json_diff.h"
#include "tools/scenario/image_files.h"

namespace {

// Loads each side into a JSON model, compares the models and prints the differences as text or
// JSON. Both output forms and the exit status rest on the same list, taken after --ignore and,
// with --images, after build-only differences are dropped. A side that cannot be loaded ends the
// run before anything is compared.
constexpr int kExitEqual = 0;
constexpr int kExitDifferent = 1;
constexpr int kExitBadInput = 2;

} // namespace

int main(int Argc, char** Argv) {
  const std::string Tool = dxe_tools::ToolName(Argc, Argv, "dxe-diff");
  CLI::App App{"Compare two boots: SMBIOS, variables and everything else the report holds.", Tool};
  std::string PathA, PathB, DriverDirectory;
  dxe_diff::CompareOptions Options;
  bool Json = false;
  bool Images = false;
  App.add_option("A", PathA, "exported boot folder, its report.json, or a scenario file")
      ->required();
  App.add_option("B", PathB, "exported boot folder, its report.json, or a scenario file")
      ->required();
  App.add_flag("--json", Json, "print the differences as JSON");
  // Each --ignore takes exactly one value, so in "--ignore '*-ns' a b" the two paths still reach A
  // and B; TakeAll gathers the values of repeated options instead of rejecting them.
  App.add_option("--ignore", Options.Ignored,
                 "leave out every key of this name, or of names matching a pattern such as "
                 "'*-ns' (virtual times); may be repeated")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  dxe_tools::AddDriverOption(App, &DriverDirectory);
  App.add_flag("--images", Images,
               "boot scenario B on the shipped .efi images (from ../images) and A on the shared "
               "objects; what only tells the builds apart (host addresses, the images' format) "
               "is not a difference");
  dxe_tools::AddVersionOption(App, Tool, dxe_diff::kReportFormatVersion);
  if (std::optional<int> Exit = dxe_tools::ParseCommandLine(App, Argc, Argv, Tool)) {
    return *Exit;
  }
  std::string Drivers =
      DriverDirectory.empty() ? dxe_tools::DefaultDriverFolder().string() : DriverDirectory;

  dxe_tools::SetImageFolders(dxe_tools::ImageFoldersFor(DriverDirectory));
  dxe_diff::BootSide A, B;
  std::string Error;
  // Does not depend on --drivers: with --images, that option moves side A's drivers while B still
  // boots from the images folder beside the default one.
  const std::string ImageFolder =
      (dxe_tools::DefaultDriverFolder().parent_path() / "images").string();
  // A is loaded first and a failure there skips B, so Error holds the message of the side that
  // failed.
  if (!dxe_diff::LoadSide(PathA, Drivers, &A, &Error) ||
      !dxe_diff::LoadSide(PathB, Images ? ImageFolder : Drivers, &B, &Error, Images)) {
    std::cerr << Tool << ": " << Error << "\n";
    return kExitBadInput;
  }

  std::vector<dxe_diff::Difference> Differences =
      dxe_diff::CompareJson(A.Model, B.Model, "", Options);
  if (Images) {
    // Must come before any output or the exit status, so that two builds differing only in host
    // addresses or image format count as equal.
    std::erase_if(Differences, dxe_diff::OnlyTheBuildDiffers);
  }
  if (Json) {
    nlohmann::ordered_json Out;
    Out["a"] = {{"path", PathA}, {"scenario", A.Scenario}};
    Out["b"] = {{"path", PathB}, {"scenario", B.Scenario}};
    Out["ignored"] = Options.Ignored;
    Out["equal"] = Differences.empty();
    // Set to an array explicitly, so that equal boots give [] rather than null.
    Out["differences"] = nlohmann::ordered_json::array();
    for (const auto& D : Differences) {
      Out["differences"].push_back(dxe_diff::DifferenceJson(D));
    }
    std::cout << Out.dump(2) << "\n";
  } else {
    std::cout << "A: " << PathA << " (" << A.Scenario << ")\n"
              << "B: " << PathB << " (" << B.Scenario << ")\n";
    for (const std::string& Key : Options.Ignored) {
      std::cout << "ignored: " << Key << "\n";
    }
    for (const auto& D : Differences) {
      std::cout << "  " << dxe_diff::DifferenceText(D) << "\n";
    }
    // The count covers what remains after filtering: no entries print "equal", one prints "1
    // difference", two print "2 differences".
    std::cout << (Differences.empty()
                      ? std::string("equal")
                      : std::to_string(Differences.size()) +
                            (Differences.size() == 1 ? " difference" : " differences"))
              << "\n";
  }
  return Differences.empty() ? kExitEqual : kExitDifferent;
}
