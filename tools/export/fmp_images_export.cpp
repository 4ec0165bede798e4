// Export: DIR/fmp/<instance>/image-<index>.bin with each image a firmware-management device
// holds at the end of the last boot (the blocks written, for a half-written one), beside
// images.json with each image's version, whether it is half-written and its last attempt.
#include "platform/protocols/firmware_management/fmp_settings.h"
#include "tools/export/export_writer.h"

namespace dxe_tools {
namespace {

namespace fs = std::filesystem;

// An instance name becomes one folder name under fmp/, so anything that is not a single path
// component is refused: "a/b" would nest a level deeper and ".." would resolve to the export root.
bool SafeName(const std::string& Name) {
  return !Name.empty() && Name != "." && Name != ".." && Name.find('/') == std::string::npos &&
         Name.find('\\') == std::string::npos;
}

bool WriteRun(const fs::path& Root, const std::vector<emu::board::BootResult>& Boots,
              const nlohmann::ordered_json&, std::string* Error) {
  // The empty test comes first because back() on an empty vector is undefined; a run without boots
  // or observations succeeds and writes nothing.
  const auto* Seen = Boots.empty() ? nullptr : Boots.back().Parts.Find<emu::FmpObservations>();
  if (Seen == nullptr) {
    return true;
  }
  // Instances and Flash are matched by index, and stopping at the shorter keeps both lookups in
  // range.
  for (size_t I = 0; I < Seen->Instances.size() && I < Seen->Flash.size(); I++) {
    const std::string& Name = Seen->Instances[I].Name;
    // A refused name ends the export with an error, though folders of earlier instances are
    // already written.
    if (!SafeName(Name)) {
      *Error = "cannot export the firmware-management instance name \"" + Name + "\"";
      return false;
    }
    const fs::path Directory = Root / "fmp" / Name;
    std::error_code Failed;
    fs::create_directories(Directory, Failed);
    if (Failed) {
      *Error = "cannot create " + Directory.string();
      return false;
    }
    nlohmann::ordered_json Images = nlohmann::ordered_json::array();
    for (const emu::FmpFlashImage& F : Seen->Flash[I]) {
      const std::string File = "image-" + std::to_string(F.ImageIndex) + ".bin";
      if (!WriteExportFile(Directory / File, F.Image.data(), F.Image.size(), Error)) {
        return false;
      }
      // "size" counts the bytes in the file. With 4096 of 8192 bytes held, a half-written image
      // shows size 4096 and expected-size 8192; a complete one keeps the key as null.
      Images.push_back({{"image-index", F.ImageIndex},
                        {"file", File},
                        {"version", F.Version},
                        {"size", F.Image.size()},
                        {"half-written", F.HalfWritten},
                        {"expected-size", F.HalfWritten ? nlohmann::ordered_json(F.Expected)
                                                        : nlohmann::ordered_json(nullptr)},
                        {"last-monotonic-count", F.LastMonotonicCount},
                        {"last-attempt-version", F.LastAttemptVersion},
                        {"last-attempt-status", F.LastAttemptStatus}});
    }
    // Written after the images, so each entry names a file already on disk; an instance without
    // images gets an empty array.
    const std::string Text = Images.dump(2) + "\n";
    if (!WriteExportFile(Directory / "images.json", Text.data(), Text.size(), Error)) {
      return false;
    }
  }
  return true;
}

} // namespace

extern const ExportWriter kFmpImagesExport = {nullptr, WriteRun};

} // namespace dxe_tools
