// Report section: how the boot ended (the virtual-address change, or a reset or power loss, and
// by whom) and what each driver's entry point returned, with the size and linked base of each
// PE32+ image (a driver a capsule embeds, or the shipped images in image mode).
#include "common/firmware_services/efi_runtime_services.h"
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

// Records how the boot ended and what became of each image, then prints both. Build stores
// "ended-by" as null when there was no reset record and as an object otherwise, and Print chooses
// its wording from that. The kind of end travels between them as plain text, so the "breach" and
// "power loss" strings must match in both.
const char* ResetName(EFI_RESET_TYPE Type) {
  switch (Type) {
  case EfiResetCold:
    return "cold";
  case EfiResetWarm:
    return "warm";
  case EfiResetShutdown:
    return "shutdown";
  case EfiResetPlatformSpecific:
    return "platform-specific";
  }
  return "unknown";
}

void Build(const emu::board::BootResult& Boot, Json& Out) {
  Out["virtual-time-ns"] = Boot.EndNs;
  if (Boot.Reset) {
    const emu::ResetRecord& R = *Boot.Reset;
    // The order of the tests sets the priority: a breach hides a power loss, and the reset type
    // counts only when neither flag is set.
    Out["ended-by"] = {{"reset", R.Breach      ? "breach"
                                 : R.PowerLoss ? "power loss"
                                               : ResetName(R.Type)},
                       {"status", StatusText(R.Status)},
                       {"data", TextOrNull(Utf8(R.Data))},
                       {"service", TextOrNull(R.Service)},
                       {"by", OriginJson(R.Origin)},
                       {"time-ns", R.TimeNs}};
  } else {
    // Null is a meaningful value here: Print reads it as a boot that ran to the virtual-address
    // change.
    Out["ended-by"] = nullptr;
  }
  Json Images = Json::array();
  for (const auto& Image : Boot.Images) {
    Json Entry = {{"name", Image.Name},
                  {"started", Image.Started},
                  {"entry-status", StatusText(Image.EntryStatus)}};
    // These keys are added as a group and only for PE images, so Print tests "format" alone before
    // it reads the others.
    if (Image.Pe) {
      // The linked base, not the host address it was mapped at, which differs from run to run.
      Entry["format"] = "PE32+";
      Entry["size"] = Image.Size;
      Entry["linked-base"] = Hex(Image.LinkedBase, 16);
      Entry["unloaded"] = Image.Unloaded;
    }
    Images.push_back(Entry);
  }
  Out["images"] = Images;
}

void Print(const Json& Boot, std::ostream& Out) {
  const Json& Ended = Boot["ended-by"];
  if (Ended.is_null()) {
    Out << "  Ran to the virtual-address change in " << Micros(Boot["virtual-time-ns"]) << "\n";
  } else {
    std::string Kind = Ended["reset"];
    if (Kind == "breach") {
      Out << "  Ended by a rule breach at " << TextOrEmpty(Ended, "service") << " in "
          << ByText(Ended["by"]) << " at " << Micros(Ended["time-ns"]) << "\n";
    } else if (Kind == "power loss") {
      Out << "  Ended by a power loss at " << TextOrEmpty(Ended, "service") << " in "
          << ByText(Ended["by"]) << " at " << Micros(Ended["time-ns"]) << "\n";
    } else {
      Out << "  Ended by a " << Kind << " reset from " << ByText(Ended["by"]) << " at "
          << Micros(Ended["time-ns"]) << " (status " << Ended["status"].get<std::string>();
      if (Ended["data"].is_string()) {
        Out << ", data \"" << Ended["data"].get<std::string>() << "\"";
      }
      Out << ")\n";
    }
  }
  for (const auto& Image : Boot["images"]) {
    Out << "  Image " << Image["name"].get<std::string>();
    if (Image.contains("format")) {
      Out << " (" << Image["format"].get<std::string>() << ", " << Image["size"].get<uint64_t>()
          << " bytes linked at " << Image["linked-base"].get<std::string>()
          << (Image["unloaded"].get<bool>() ? ", unloaded" : "") << ")";
    }
    Out << ": "
        << (Image["started"].get<bool>()
                ? "entry point returned " + Image["entry-status"].get<std::string>()
            : Ended.is_null() ? std::string("not started")
                              : std::string("the boot ended before its entry point returned"))
        << "\n";
  }
}

} // namespace

extern const ReportSection kResetSection = {Build, Print};

} // namespace dxe_tools
