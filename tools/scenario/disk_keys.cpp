// Scenario keys "volumes" (the disks' volumes and their files before the first boot),
// "left-by-os" (files and variables the OS left before a boot), "boot-options", "boot-order" and
// "boot-next" (Boot####, BootOrder and BootNext pointing at them).
#include <string>
#include <utility>

#include "platform/capsule_services/capsule_service_settings.h"
#include "platform/protocols/file_system/disk_part.h"
#include "tools/scenario/capsule_parts.h"
#include "tools/scenario/capsule_service_keys.h"
#include "tools/scenario/scenario_keys.h"
#include "tools/scenario/variable_keys.h"

namespace dxe_tools {
namespace {

constexpr size_t kMaxVolumes = 16;
constexpr size_t kMaxFiles = 4096;
constexpr uint64_t kMaxFileBytes = 64ull * 1024 * 1024;

uint64_t ReadFileAttributes(const ScenarioNode& N) {
  N.Array();
  uint64_t Attributes = 0;
  for (size_t I = 0; I < N.Value.size(); ++I) {
    Attributes |= N.Item(I).Choice<uint64_t>({{"read-only", EFI_FILE_READ_ONLY},
                                              {"hidden", EFI_FILE_HIDDEN},
                                              {"system", EFI_FILE_SYSTEM},
                                              {"archive", EFI_FILE_ARCHIVE}});
  }
  return Attributes;
}

std::vector<uint8_t> ReadContents(const ScenarioNode& N) {
  int Given = N.Has("hex") + N.Has("text") + N.Has("size") + N.Has("capsule");
  if (Given > 1) {
    N.Fail("expected one of \"hex\", \"text\", \"capsule\" or \"size\" (with \"fill\")");
  }
  if (N.Has("capsule")) {
    ScenarioNode Capsule = N.Key("capsule");
    Capsule.Object({"fmp"});
    if (!Capsule.Has("fmp")) {
      Capsule.Fail("missing key \"fmp\"");
    }
    return ReadFmpCapsule(Capsule.Key("fmp"));
  }
  if (N.Has("hex")) {
    return N.Key("hex").Hex();
  }
  if (N.Has("text")) {
    std::string Text = N.Key("text").String();
    return {Text.begin(), Text.end()};
  }
  if (N.Has("size")) {
    uint8_t Fill = N.Has("fill") ? static_cast<uint8_t>(N.Key("fill").Integer(255)) : 0;
    return std::vector<uint8_t>(N.Key("size").Integer(kMaxFileBytes), Fill);
  }
  return {};
}

void ReadFile(const ScenarioNode& N, emu::VolumeImage& Image) {
  N.Object({"path", "attributes", "directory", "hex", "text", "capsule", "size", "fill"});
  if (!N.Has("path")) {
    N.Fail("missing key \"path\"");
  }
  std::u16string Path = Widen(N.Key("path").Ascii(1024));
  uint64_t Attributes = N.Has("attributes") ? ReadFileAttributes(N.Key("attributes")) : 0;
  bool Directory = N.Has("directory") && N.Key("directory").Bool();
  emu::FileNode* Made = Directory ? Image.AddDirectory(Path, Attributes)
                                  : Image.AddFile(Path, ReadContents(N), Attributes);
  if (Made == nullptr || Made == &Image.Root()) {
    N.Key("path").Fail("expected a path of a file below the root, not through a file");
  }
}

emu::board::DiskVolume ReadVolume(const ScenarioNode& N, size_t Index) {
  N.Object({"name", "write-protected", "capacity", "whole-disk", "files"});
  emu::board::DiskVolume Volume;
  Volume.Image.Name = N.Has("name") ? N.Key("name").Ascii(64) : "disk" + std::to_string(Index);
  Volume.Image.WriteProtected = N.Has("write-protected") && N.Key("write-protected").Bool();
  if (N.Has("capacity")) {
    Volume.Image.Capacity = N.Key("capacity").Integer(1ull << 40);
  }
  Volume.Placement =
      emu::board::PlacementOf(Index, !(N.Has("whole-disk") && N.Key("whole-disk").Bool()));
  if (N.Has("files")) {
    ScenarioNode Files = N.Key("files");
    Files.Array();
    if (Files.Value.size() > kMaxFiles) {
      Files.Fail("expected at most " + std::to_string(kMaxFiles) + " files");
    }
    for (size_t I = 0; I < Files.Value.size(); ++I) {
      ReadFile(Files.Item(I), Volume.Image);
    }
  }
  return Volume;
}

void ReadVolumes(const ScenarioNode& Object, emu::board::BootSpec& Spec) {
  if (!Object.Has("volumes")) {
    return;
  }
  ScenarioNode Volumes = Object.Key("volumes");
  Volumes.Array();
  if (Volumes.Value.size() > kMaxVolumes) {
    Volumes.Fail("expected at most " + std::to_string(kMaxVolumes) + " volumes");
  }
  auto& Disks = Spec.Parts.Get<emu::board::DiskSet>();
  Disks.Volumes.clear();
  for (size_t I = 0; I < Volumes.Value.size(); ++I) {
    Disks.Volumes.push_back(ReadVolume(Volumes.Item(I), I));
  }
}

// {"files": [{"volume": name, "path", ...}], "variables": [...]}: what the OS left before this
// boot, on the volumes of the boot's "volumes" list.
void ReadLeftByOs(const ScenarioNode& Object, emu::board::BootSpec& Spec) {
  if (!Object.Has("left-by-os")) {
    return;
  }
  ScenarioNode Left = Object.Key("left-by-os");
  Left.Object({"files", "variables", "update-capsule"});
  auto& Disks = Spec.Parts.Get<emu::board::DiskSet>();
  Disks.LeftByOs = {};
  Spec.Parts.Get<emu::board::OsCapsuleRequests>() = {};
  if (Left.Has("update-capsule")) {
    ReadOsUpdateCapsules(Left.Key("update-capsule"), Spec);
  }
  if (Left.Has("files")) {
    ScenarioNode Files = Left.Key("files");
    Files.Array();
    if (Files.Value.size() > kMaxFiles) {
      Files.Fail("expected at most " + std::to_string(kMaxFiles) + " files");
    }
    for (size_t I = 0; I < Files.Value.size(); ++I) {
      ScenarioNode File = Files.Item(I);
      File.Object({"volume", "path", "attributes", "hex", "text", "capsule", "size", "fill"});
      for (const char* Required : {"volume", "path"}) {
        if (!File.Has(Required)) {
          File.Fail(std::string("missing key \"") + Required + "\"");
        }
      }
      std::string Volume = File.Key("volume").Ascii(64);
      bool Known = false;
      for (const auto& Disk : Disks.Volumes) {
        Known = Known || Disk.Image.Name == Volume;
      }
      if (!Known) {
        File.Key("volume").Fail("expected the name of a volume of \"volumes\"");
      }
      std::u16string Path = Widen(File.Key("path").Ascii(1024));
      if (emu::SplitPath(Path).empty()) {
        File.Key("path").Fail("expected a path of a file below the root");
      }
      Disks.LeftByOs.Files.push_back(
          {Volume, Path, ReadContents(File),
           File.Has("attributes") ? ReadFileAttributes(File.Key("attributes")) : 0});
    }
  }
  if (Left.Has("variables")) {
    ScenarioNode Variables = Left.Key("variables");
    Variables.Array();
    for (size_t I = 0; I < Variables.Value.size(); ++I) {
      Disks.LeftByOs.Variables.push_back(ReadVariable(Variables.Item(I)));
    }
  }
}

void ReadVolumeKeys(const ScenarioNode& Object, emu::board::BootSpec& Spec) {
  ReadVolumes(Object, Spec);
  ReadLeftByOs(Object, Spec);
}

std::vector<uint16_t> ReadNumbers(const ScenarioNode& N) {
  std::vector<uint16_t> Numbers;
  if (N.Value.is_array()) {
    for (size_t I = 0; I < N.Value.size(); ++I) {
      Numbers.push_back(static_cast<uint16_t>(N.Item(I).Integer(0xFFFF)));
    }
  } else {
    Numbers.push_back(static_cast<uint16_t>(N.Integer(0xFFFF)));
  }
  return Numbers;
}

// Boot options name a volume of the top-level "volumes" list by its name.
void ReadBootOptions(const ScenarioNode& Top, emu::board::Scenario& Board) {
  if (Top.Has("boot-options")) {
    ScenarioNode Options = Top.Key("boot-options");
    Options.Array();
    for (size_t I = 0; I < Options.Value.size(); ++I) {
      ScenarioNode Option = Options.Item(I);
      Option.Object({"number", "description", "volume", "form"});
      for (const char* Required : {"number", "volume"}) {
        if (!Option.Has(Required)) {
          Option.Fail(std::string("missing key \"") + Required + "\"");
        }
      }
      std::string Wanted = Option.Key("volume").Ascii(64);
      bool Found = false;
      emu::VolumePlacement Placement;
      if (Top.Has("volumes") && Top.Value.at("volumes").is_array()) {
        ScenarioNode Volumes = Top.Key("volumes");
        for (size_t V = 0; V < Volumes.Value.size() && !Found; ++V) {
          ScenarioNode Volume = Volumes.Item(V);
          std::string Name =
              Volume.Has("name") ? Volume.Key("name").Ascii(64) : "disk" + std::to_string(V);
          if (Name == Wanted) {
            bool Whole = Volume.Has("whole-disk") && Volume.Key("whole-disk").Bool();
            Placement = emu::board::PlacementOf(V, !Whole);
            Found = true;
          }
        }
      }
      if (!Found) {
        Option.Key("volume").Fail("expected the name of a volume of \"volumes\"");
      }
      auto Form = Option.Has("form") ? Option.Key("form").Choice<emu::board::BootOptionForm>(
                                           {{"hard-drive", emu::board::BootOptionForm::HardDrive},
                                            {"full-path", emu::board::BootOptionForm::FullPath}})
                                     : emu::board::BootOptionForm::HardDrive;
      std::u16string Description =
          Widen(Option.Has("description") ? Option.Key("description").Ascii(255) : "Disk");
      Board.Variables.push_back(
          emu::board::BootOptionFor(static_cast<uint16_t>(Option.Key("number").Integer(0xFFFF)),
                                    Description, Placement, Form));
    }
  }
  if (Top.Has("boot-order")) {
    Board.Variables.push_back(
        emu::board::BootNumbers(u"BootOrder", ReadNumbers(Top.Key("boot-order"))));
  }
  if (Top.Has("boot-next")) {
    Board.Variables.push_back(emu::board::BootNumbers(
        u"BootNext", {static_cast<uint16_t>(Top.Key("boot-next").Integer(0xFFFF))}));
  }
}

constexpr const char* kVolumeNames[] = {"volumes", "left-by-os"};
constexpr const char* kBootOptionNames[] = {"boot-options", "boot-order", "boot-next"};

} // namespace

extern const ScenarioKeys kVolumeKeys = {kVolumeNames, nullptr, ReadVolumeKeys};
extern const ScenarioKeys kBootOptionKeys = {kBootOptionNames, ReadBootOptions, nullptr};

} // namespace dxe_tools
