// Report sections of capsule delivery: the firmware-management instances with every SetImage
// call made to them (bytes, progress, status), and the decoded capsule result variables.
#include "platform/protocols/firmware_management/device_path_to_text.h"
#include "platform/protocols/firmware_management/fmp_settings.h"
#include "tools/report/capsule_records.h"
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

void BuildFmp(const emu::board::BootResult& Boot, Json& Out) {
  Json Instances = Json::array();
  if (const auto* Seen = Boot.Parts.Find<emu::FmpObservations>()) {
    for (size_t I = 0; I < Seen->Instances.size(); I++) {
      const emu::FmpInstanceSpec& S = Seen->Instances[I];
      Json Calls = Json::array();
      for (const emu::FmpSetImageCall& C : Seen->Calls) {
        if (C.Instance == I) {
          Calls.push_back({{"image-index", C.ImageIndex},
                           {"size", C.Image.size()},
                           {"first-bytes", HexBytes(C.Image, 16)},
                           {"progress", C.Progress},
                           {"status", C.Returned ? Json(StatusText(C.Status)) : Json(nullptr)},
                           {"refused-because", C.Refusal.empty() ? Json(nullptr) : Json(C.Refusal)},
                           {"written", C.Written}});
        }
      }
      Json Path = nullptr;
      if (!S.DevicePath.empty()) {
        Path = Utf8(emu::DevicePathText(S.DevicePath.data(), S.DevicePath.size(), false));
      }
      Json Images = Json::array();
      if (I < Seen->Flash.size()) {
        for (const emu::FmpFlashImage& F : Seen->Flash[I]) {
          Images.push_back({{"image-index", F.ImageIndex},
                            {"version", F.Version},
                            {"size", F.Image.size()},
                            {"first-bytes", HexBytes(F.Image, 16)},
                            {"half-written", F.HalfWritten},
                            {"expected-size", F.HalfWritten ? Json(F.Expected) : Json(nullptr)},
                            {"last-attempt-status", F.LastAttemptStatus}});
        }
      }
      Instances.push_back({{"name", S.Name},
                           {"image-type", emu::GuidText(S.ImageType)},
                           {"hardware-instance", S.HardwareInstance},
                           {"descriptors", 1 + S.FurtherDescriptors.size()},
                           {"checks-image", S.Check.has_value()},
                           {"device-path", Path},
                           {"set-image", Calls},
                           {"images", Images}});
    }
  }
  Out["firmware-management"] = Instances;
  Json Display = Json::array();
  if (const auto* Seen = Boot.Parts.Find<emu::FmpObservations>()) {
    for (const emu::ProgressDisplayCall& C : Seen->Display) {
      Json Item = {{"box", C.MessageBox ? "message" : "progress"}};
      if (C.MessageBox) {
        Item["kind"] = C.State;
      } else {
        Item["state"] = C.State == 1   ? "open"
                        : C.State == 2 ? "update"
                        : C.State == 3 ? "close"
                                       : "unknown";
        Item["percent"] = C.Percent;
      }
      Item["title"] = Utf8(C.Title);
      Item["message"] = Utf8(C.Message);
      Display.push_back(Item);
    }
  }
  Out["progress-display"] = Display;
  Json Handlers = Json::array();
  if (const auto* Seen = Boot.Parts.Find<emu::FmpObservations>()) {
    for (const emu::CapsuleHandlerSpec& H : Seen->Handlers) {
      Handlers.push_back({{"guid", emu::GuidText(H.Guid)}, {"declared", H.Declared}});
    }
  }
  Out["capsule-handlers"] = Handlers;
  Json Handed = Json::array();
  if (const auto* Seen = Boot.Parts.Find<emu::FmpObservations>()) {
    for (const emu::CapsuleHandlerCall& C : Seen->HandlerCalls) {
      Handed.push_back({{"handler", emu::GuidText(Seen->Handlers.at(C.Handler).Guid)},
                        {"capsule-guid", emu::GuidText(C.CapsuleGuid)},
                        {"size", C.Size},
                        {"first-bytes", HexBytes(C.Bytes, 16)}});
    }
  }
  Out["capsule-handler-calls"] = Handed;
}

// A text bar of 20 cells for a completion of 0 to 100.
std::string Bar(uint64_t Completion) {
  // Each cell stands for 5 percent, rounded down: 47 fills 9 cells and 50 fills 10. The cap at 100
  // keeps Filled at 20 or less; without it 20 - Filled would wrap round to a huge unsigned length.
  size_t Filled = static_cast<size_t>(std::min<uint64_t>(Completion, 100) / 5);
  return "[" + std::string(Filled, '#') + std::string(20 - Filled, '.') + "]";
}

void PrintFmp(const Json& Boot, std::ostream& Out) {
  PrintHeading(Out, "Firmware-management instances", Boot["firmware-management"]);
  for (const auto& I : Boot["firmware-management"]) {
    Out << "    " << I.value("name", std::string()) << ": " << I["image-type"].get<std::string>()
        << " instance " << I["hardware-instance"].get<uint64_t>()
        << (I["device-path"].is_null() ? "" : " at " + I["device-path"].get<std::string>()) << ": "
        << I["set-image"].size() << " SetImage call(s)\n";
    for (const auto& C : I["set-image"]) {
      uint64_t Last = C["progress"].empty() ? 0 : C["progress"].back().get<uint64_t>();
      Out << "      image " << C["image-index"].get<int>() << ", " << C["size"].get<size_t>()
          << " bytes: "
          << (C["status"].is_null()
                  ? "never returned, " + std::to_string(C["written"].get<uint64_t>()) +
                        " bytes written"
                  : C["status"].get<std::string>())
          << " " << Bar(Last);
      if (C.contains("refused-because") && !C["refused-because"].is_null()) {
        Out << " (refused: " << C["refused-because"].get<std::string>() << ")";
      }
      Out << "\n";
    }
    for (const auto& F : I.value("images", Json::array())) {
      Out << "      holds image " << F["image-index"].get<int>() << ": ";
      if (F["half-written"].get<bool>()) {
        Out << "half-written, " << F["size"].get<uint64_t>() << " of "
            << F["expected-size"].get<uint64_t>() << " bytes\n";
      } else {
        Out << "version " << F["version"].get<uint64_t>() << ", " << F["size"].get<uint64_t>()
            << " bytes\n";
      }
    }
  }
  PrintHeading(Out, "Capsule handlers", Boot["capsule-handlers"]);
  for (const auto& H : Boot["capsule-handlers"]) {
    Out << "    " << H["guid"].get<std::string>()
        << (H["declared"].get<bool>() ? ": declared in the capsule-handler list\n"
                                      : ": installed, not declared\n");
  }
  PrintHeading(Out, "Capsules handed to handlers", Boot["capsule-handler-calls"]);
  for (const auto& C : Boot["capsule-handler-calls"]) {
    Out << "    " << C["size"].get<uint64_t>() << " bytes of capsule "
        << C["capsule-guid"].get<std::string>() << " to handler " << C["handler"].get<std::string>()
        << "\n";
  }
  PrintHeading(Out, "Progress display calls", Boot["progress-display"]);
  for (const auto& C : Boot["progress-display"]) {
    if (C["box"] == "message") {
      Out << "    message box \"" << C["title"].get<std::string>() << "\": \""
          << C["message"].get<std::string>() << "\"\n";
    } else if (C["state"] == "update") {
      Out << "    " << Bar(C["percent"].get<uint64_t>()) << " " << C["percent"].get<uint64_t>()
          << "%\n";
    } else {
      Out << "    progress box " << C["state"].get<std::string>() << " \""
          << C["title"].get<std::string>() << "\"\n";
    }
  }
}

void BuildResults(const emu::board::BootResult& Boot, Json& Out) {
  Json Results = Json::array();
  for (const emu::Variable& V : Boot.Variables) {
    // This filter also ensures that the decoder below only gets the names it can tell apart.
    if (IsCapsuleResultVariable(V)) {
      Json Item = {{"name", Utf8(V.Name)}};
      Item["decoded"] = DecodeCapsuleResultVariable(V);
      Results.push_back(Item);
    }
  }
  Out["capsule-results"] = Results;
}

void PrintResults(const Json& Boot, std::ostream& Out) {
  PrintHeading(Out, "Capsule results", Boot["capsule-results"]);
  for (const auto& R : Boot["capsule-results"]) {
    const Json& D = R["decoded"];
    Out << "    " << R["name"].get<std::string>() << ": ";
    // Must come before the other tests: a record that failed half-way holds some decoded fields
    // too, and might lack the ones printed further down.
    if (D.contains("malformed")) {
      Out << "malformed (" << D["malformed"].get<std::string>() << ")\n";
    } else if (D.contains("names")) {
      Out << D["names"].get<std::string>() << "\n";
    } else {
      Out << D["status"].get<std::string>() << " for " << D["capsule-guid"].get<std::string>();
      // Only firmware-management records have this field, and the decoder writes the image type
      // together with it, so one test covers both.
      if (D.contains("payload-index")) {
        Out << " payload " << D["payload-index"].get<int>() << " to "
            << D["image-type"].get<std::string>();
      }
      Out << "\n";
    }
  }
}

} // namespace

// Two sections share this source because both concern capsule delivery; each has its own keys, so
// neither depends on the other having been built.
extern const ReportSection kFmpSection = {BuildFmp, PrintFmp};
extern const ReportSection kCapsuleResultSection = {BuildResults, PrintResults};

} // namespace dxe_tools
