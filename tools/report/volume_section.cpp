// Report section: what the OS left before the boot (files, variables), each volume's file-protocol
// calls (open, read, write, delete: what, status and caller) and the files it holds at the end of
// the boot. The text shows it when the board has volumes.
#include <string>

#include "platform/protocols/file_system/disk_part.h"
#include "platform/protocols/firmware_management/device_path_to_text.h"
#include "platform/text/efi_text.h"
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

// Names come out in the table's order, whatever the value: read-only (0x1) with archive (0x20), so
// 0x21, gives ["read-only", "archive"]. Bits outside the table are dropped without a word, and 0
// gives an empty array.
Json AttributeNames(uint64_t Attributes) {
  Json Names = Json::array();
  const std::pair<uint64_t, const char*> kNames[] = {{EFI_FILE_READ_ONLY, "read-only"},
                                                     {EFI_FILE_HIDDEN, "hidden"},
                                                     {EFI_FILE_SYSTEM, "system"},
                                                     {EFI_FILE_DIRECTORY, "directory"},
                                                     {EFI_FILE_ARCHIVE, "archive"}};
  for (const auto& [Bit, Name] : kNames) {
    if (Attributes & Bit) {
      Names.push_back(Name);
    }
  }
  return Names;
}

// Lists what lies below Node but not Node itself, so a call with the root gives no entry for the
// root.
void AddFiles(const emu::FileNode& Node, Json& Files) {
  for (const auto& Child : Node.Children) {
    Files.push_back(Json{{"path", emu::Utf8(emu::PathOf(*Child))},
                         {"size", Child->Data.size()},
                         {"attributes", AttributeNames(Child->Attributes)}});
    // Descending after the push puts a directory ahead of its contents. The recursion goes as deep
    // as the tree does.
    AddFiles(*Child, Files);
  }
}

// rfind with position 0 can match only at the start, which makes it a prefix test. The dot belongs
// to the prefix, so a service called "FileX" would not count.
bool IsFileCall(const emu::TraceRecord& R) {
  return R.Kind == emu::TraceKind::Effect &&
         (R.Service.rfind("File.", 0) == 0 || R.Service.rfind("FileSystem.", 0) == 0);
}

// Volumes are given by name and contents by size alone. Both arrays are present even when empty,
// which Print relies on.
Json LeftByOs(const emu::board::OsHandover& Left) {
  Json Files = Json::array();
  for (const auto& File : Left.Files) {
    Files.push_back(Json{{"volume", File.Volume},
                         {"path", emu::Utf8(File.Path)},
                         {"size", File.Data.size()},
                         {"attributes", AttributeNames(File.Attributes)}});
  }
  Json Variables = Json::array();
  for (const auto& V : Left.Variables) {
    Variables.push_back(Json{
        {"name", emu::Utf8(V.Name)}, {"guid", emu::GuidText(V.Guid)}, {"size", V.Data.size()}});
  }
  return Json{{"files", Files}, {"variables", Variables}};
}

void Build(const emu::board::BootResult& Boot, Json& Out) {
  Json Volumes = Json::array();
  // The part is absent when the boot has no volume contents. The keys "left-by-os" and "volumes"
  // are still written then, with empty lists, so that Print can index them.
  const auto* Contents = Boot.Parts.Find<emu::board::VolumeContents>();
  Out["left-by-os"] = LeftByOs(Contents != nullptr ? Contents->LeftByOs : emu::board::OsHandover{});
  if (Contents != nullptr) {
    for (size_t Index = 0; Index < Contents->Volumes.size(); Index++) {
      const emu::VolumeImage& Volume = Contents->Volumes[Index];
      // These defaults stay when a volume has no placement at its index: the path is JSON null,
      // which Print leaves out, and a file system is assumed.
      Json Path = nullptr;
      bool FileSystem = true;
      // Placements and Volumes are matched by index, so the bounds check is needed wherever the
      // first list is shorter.
      if (Index < Contents->Placements.size()) {
        const std::vector<uint8_t> Bytes = emu::VolumeDevicePath(Contents->Placements[Index]);
        Path = emu::Utf8(emu::DevicePathText(Bytes.data(), Bytes.size(), false));
        FileSystem = Contents->Placements[Index].FileSystem;
      }
      Json Calls = Json::array();
      // The trailing space keeps one name from matching a longer one: "disk1 " is no prefix of
      // "disk10 \a.txt". The same length is then cut off, so "disk1 \a.txt" is reported as
      // "\a.txt".
      std::string Prefix = Volume.Name + " ";
      // The whole trace is scanned again for each volume, which keeps every volume's calls in the
      // order they were recorded.
      for (const emu::TraceRecord& R : Boot.Records) {
        if (IsFileCall(R) && R.Detail.rfind(Prefix, 0) == 0) {
          Calls.push_back(Json{{"call", R.Service},
                               {"what", R.Detail.substr(Prefix.size())},
                               {"status", StatusText(R.Status)},
                               {"by", OriginJson(R.Origin)}});
        }
      }
      Json Files = Json::array();
      AddFiles(Volume.Root(), Files);
      Volumes.push_back(Json{{"name", Volume.Name},
                             {"device-path", Path},
                             {"file-system", FileSystem},
                             {"write-protected", Volume.WriteProtected},
                             {"calls", Calls},
                             {"files", Files}});
    }
  }
  Out["volumes"] = Volumes;
}

// Works from the JSON that Build made, not from the boot result, so the two must agree on key
// names and value types.
void Print(const Json& Boot, std::ostream& Out) {
  const Json& Left = Boot["left-by-os"];
  if (!Left["files"].empty() || !Left["variables"].empty()) {
    Out << "  Left by the operating system before this boot:\n";
    for (const auto& F : Left["files"]) {
      Out << "    file " << F["volume"].get<std::string>() << " " << F["path"].get<std::string>()
          << ", " << F["size"].get<uint64_t>() << " bytes\n";
    }
    for (const auto& V : Left["variables"]) {
      Out << "    variable " << V["name"].get<std::string>() << " " << V["guid"].get<std::string>()
          << ", " << V["size"].get<uint64_t>() << " bytes\n";
    }
  }
  // Tested after the part on the operating system's files and variables, so that part is printed
  // even for a boot without volumes.
  if (Boot["volumes"].empty()) {
    return;
  }
  PrintHeading(Out, "Volumes", Boot["volumes"]);
  for (const auto& V : Boot["volumes"]) {
    Out << "    " << V["name"].get<std::string>();
    if (V.contains("device-path") && !V["device-path"].is_null()) {
      Out << " at " << V["device-path"].get<std::string>();
    }
    // A missing "file-system" key counts as true, so the block I/O remark appears only where the
    // key is explicitly false.
    Out << (V.value("file-system", true) ? "" : " (block I/O only, no file system)")
        << (V["write-protected"].get<bool>() ? " (write-protected)" : "") << ": "
        << V["calls"].size() << " file calls\n";
    for (const auto& C : V["calls"]) {
      Out << "      " << C["call"].get<std::string>() << " " << C["what"].get<std::string>() << ": "
          << C["status"].get<std::string>() << ", by " << ByText(C["by"]) << "\n";
    }
    for (const auto& F : V["files"]) {
      Out << "      file " << F["path"].get<std::string>() << ", " << F["size"].get<uint64_t>()
          << " bytes";
      // Directories are printed as "file" lines too; their "directory" attribute, appended here,
      // tells them apart.
      for (const auto& A : F["attributes"]) {
        Out << ", " << A.get<std::string>();
      }
      Out << "\n";
    }
  }
}

} // namespace

extern const ReportSection kVolumeSection = {Build, Print};

} // namespace dxe_tools
