// Scenario keys "volumes" (the disks' volumes and their files before the first boot),
// "left-by-os" (files and variables the OS left before a boot), "boot-options", "boot-order" and
// "boot-next" (Boot####, BootOrder and BootNext pointing at them).
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "platform/capsule_services/capsule_service_settings.h"
#include "platform/protocols/file_system/disk_part.h"
#include "platform/text/efi_text.h"
#include "tools/scenario/capsule_parts.h"
#include "tools/scenario/capsule_service_keys.h"
#include "tools/scenario/host_files.h"
#include "tools/scenario/scenario_keys.h"
#include "tools/scenario/variable_keys.h"

namespace dxe_tools {
namespace {

constexpr size_t kMaxVolumes = 16;
// Per volume: well past the 4096 of one page of pointers, while the emulated volume's linear
// name lookups stay quick.
constexpr size_t kMaxFiles = 16384;
// The limit for one file's contents when they come from a host file or from "size", 64 MiB.
constexpr uint64_t kMaxFileBytes = 64ull * 1024 * 1024;
constexpr size_t kMaxNameCharacters = 255;
// The file data one volume may hold in a scenario, whatever its capacity says: the host keeps it
// in memory.
constexpr uint64_t kMaxVolumeDataBytes = 256ull * 1024 * 1024;

// A path of UCS-2 names: UTF-8 text of characters below U+10000, none of them a control
// character or one FAT refuses in a name, each name at most 255 characters.
std::u16string ReadPath(const ScenarioNode& N) {
  // The length is tested first, so longer text is never converted. The limit counts UTF-8 bytes: a
  // path of three-byte characters may have at most 1365 of them.
  const std::string Text = N.String();
  std::u16string Path;
  if (Text.size() > 4096 || !emu::Ucs2FromUtf8(Text, &Path)) {
    N.Fail("expected UTF-8 text of at most 4096 bytes, every character below U+10000");
  }
  // The backslash is missing from the refused characters because it separates the names of a path,
  // while "/" is refused and so cannot serve as a separator.
  for (char16_t C : Path) {
    if (C < 0x20 || C == 0x7F ||
        std::u16string_view(u"\"*/:<>?|").find(C) != std::u16string_view::npos) {
      N.Fail("expected no control character and none of \" * / : < > ? | in a file name");
    }
  }
  // The limit holds for each name between separators, not for the path as a whole. One char16_t is
  // one character here, since the conversion accepts nothing from U+10000 up.
  for (const auto& Name : emu::SplitPath(Path)) {
    if (Name.size() > kMaxNameCharacters) {
      N.Fail("expected names of at most 255 characters");
    }
  }
  return Path;
}

// The path of copy Index of a counted file: the run of "#" in its last name becomes the index in
// decimal, zero-padded to the run's width.
std::u16string NumberedPath(const std::u16string& Path, size_t Index) {
  // With "\logs\a##.txt", index 7 has one digit for a width of 2 and gives "\logs\a07.txt". Index
  // 123 is longer than the run and is written in full, as "\logs\a123.txt".
  const size_t Last = Path.rfind(u'\\');
  // Starting at the last separator leaves a "#" in a directory's name alone. The name must hold a
  // "#": without one Run is npos and the last substr throws, so ReadFile tests for it first. Only
  // the first run is replaced; a later one stays as text.
  const size_t Run = Path.find(u'#', Last == std::u16string::npos ? 0 : Last);
  size_t Width = 0;
  while (Run + Width < Path.size() && Path[Run + Width] == u'#') {
    Width++;
  }
  std::string Digits = std::to_string(Index);
  if (Digits.size() < Width) {
    Digits.insert(0, Width - Digits.size(), '0');
  }
  return Path.substr(0, Run) + std::u16string(Digits.begin(), Digits.end()) +
         Path.substr(Run + Width);
}

// Flags are combined with OR, so a repeated name changes nothing. "directory" is no choice here,
// because a directory is asked for with its own key in ReadFile.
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
  // Each Has gives 0 or 1, so the sum counts the sources named. Having none is allowed and ends in
  // empty contents.
  int Given = N.Has("hex") + N.Has("text") + N.Has("size") + N.Has("capsule") + N.Has("file");
  if (Given > 1) {
    N.Fail("expected one of \"hex\", \"text\", \"capsule\", \"file\" or \"size\" (with "
           "\"fill\")");
  }
  if (N.Has("file")) {
    return ReadHostFile(N.Key("file"), kMaxFileBytes);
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
    // Parentheses select the constructor of a count and a value; braces would make a vector of two
    // bytes. "fill" is 0 when not given.
    return std::vector<uint8_t>(N.Key("size").Integer(kMaxFileBytes), Fill);
  }
  return {};
}

// One entry of a volume's "files": a file or a directory, or with "count" that many numbered
// files of the same contents; Made counts the volume's entries so far, checked against the
// limit before anything is made.
void ReadFile(const ScenarioNode& N, emu::VolumeImage& Image, size_t& Made) {
  // The steps run from cheap to costly: path and count are checked first, then the contents are
  // read once, then their total is checked, and only then are nodes added to the image.
  N.Object({"path", "attributes", "directory", "hex", "text", "capsule", "file", "size", "fill",
            "count"});
  if (!N.Has("path")) {
    N.Fail("missing key \"path\"");
  }
  std::u16string Path = ReadPath(N.Key("path"));
  uint64_t Attributes = N.Has("attributes") ? ReadFileAttributes(N.Key("attributes")) : 0;
  bool Directory = N.Has("directory") && N.Key("directory").Bool();
  size_t Count = 1;
  if (N.Has("count")) {
    Count = static_cast<size_t>(N.Key("count").Integer(kMaxFiles, 1));
  }
  // Written as a subtraction that cannot wrap, because every entry accepted so far kept Made at or
  // below kMaxFiles. With 16000 made, a count of 384 passes and 385 fails.
  if (Count > kMaxFiles - Made) {
    N.Fail("expected at most " + std::to_string(kMaxFiles) + " files and directories on a volume");
  }
  Made += Count;
  if (N.Has("count")) {
    const size_t Last = Path.rfind(u'\\');
    // This must search in the same way as NumberedPath, which depends on the run being there.
    if (Path.find(u'#', Last == std::u16string::npos ? 0 : Last) == std::u16string::npos) {
      N.Key("path").Fail("expected a run of \"#\" in the file's name, for the copies' numbers");
    }
  }
  const std::vector<uint8_t> Contents = Directory ? std::vector<uint8_t>{} : ReadContents(N);
  // Checked before any copy is made; replaced files are counted as if they stayed.
  const uint64_t Limit = std::min(Image.Capacity, kMaxVolumeDataBytes);
  // The division gives how many whole copies still fit. With a limit of 1000, 400 bytes used and
  // contents of 100, the result is 6, so a count of 7 is refused. The inner min stops the
  // subtraction from wrapping when more than the limit is already used, and the max avoids a
  // division by zero for empty contents, which thereby count as one byte each.
  if (Contents.size() > Limit || Count > (Limit - std::min(Limit, Image.UsedBytes())) /
                                             std::max<uint64_t>(Contents.size(), 1)) {
    N.Fail("expected the volume's files to fit in " + std::to_string(Limit) +
           " bytes (its capacity, and at most 256 MiB)");
  }
  for (size_t I = 0; I < Count; I++) {
    const std::u16string Named = N.Has("count") ? NumberedPath(Path, I) : Path;
    // This Made is the new node and hides the counter of the same name, which was already updated
    // above.
    emu::FileNode* Made = Directory ? Image.AddDirectory(Named, Attributes)
                                    : Image.AddFile(Named, Contents, Attributes);
    // Null means the image could not make the entry. Getting the root back means the path named no
    // file at all.
    if (Made == nullptr || Made == &Image.Root()) {
      N.Key("path").Fail("expected a path of a file below the root, not through a file");
    }
  }
}

// Where a volume sits: the bus and disk, and its partition node (number, start, size, GPT or
// MBR with its signature), or the whole disk; and whether it carries a file system.
emu::VolumePlacement ReadPlacement(const ScenarioNode& N, size_t Index) {
  const bool Whole = N.Has("whole-disk") && N.Key("whole-disk").Bool();
  // Starts from the defaults for the volume's index, so each key read below overrides one part and
  // the rest stays. ReadBootOptions must pass the same index to arrive at the same placement.
  emu::VolumePlacement Placement = emu::board::PlacementOf(Index, !Whole);
  if (N.Has("bus")) {
    Placement.On = N.Key("bus").Choice<emu::VolumePlacement::Bus>(
        {{"sata", emu::VolumePlacement::Bus::Sata}, {"nvme", emu::VolumePlacement::Bus::Nvme}});
  }
  // Decided on the placement after "bus" was applied. Keys that belong to the other bus are
  // refused instead of being ignored.
  if (Placement.On == emu::VolumePlacement::Bus::Nvme) {
    Placement.PciDevice = 0x1D;
    if (N.Has("port")) {
      N.Key("port").Fail("expected no SATA port on the NVMe bus (give \"namespace\")");
    }
    // The range leaves out 0 and 0xFFFFFFFF, which in NVMe do not name a single namespace. Without
    // the key it is namespace 1.
    Placement.NvmeNamespace =
        N.Has("namespace") ? static_cast<uint32_t>(N.Key("namespace").Integer(0xFFFFFFFE, 1)) : 1;
    if (N.Has("eui64")) {
      const std::vector<uint8_t> Eui = N.Key("eui64").Hex();
      // The copy below takes exactly 8 bytes, so a shorter vector would be read past its end.
      if (Eui.size() != 8) {
        N.Key("eui64").Fail("expected 8 bytes");
      }
      std::memcpy(Placement.NvmeEui64, Eui.data(), 8);
    }
  } else {
    for (const char* Key : {"namespace", "eui64"}) {
      if (N.Has(Key)) {
        N.Key(Key).Fail("expected on the NVMe bus only (\"bus\": \"nvme\")");
      }
    }
    if (N.Has("port")) {
      Placement.SataPort = static_cast<uint16_t>(N.Key("port").Integer(0xFFFE));
    }
  }
  if (N.Has("partition")) {
    const ScenarioNode Part = N.Key("partition");
    if (Whole) {
      Part.Fail("expected no partition on a whole-disk volume");
    }
    Part.Object({"number", "start", "size", "format", "signature"});
    if (Part.Has("number")) {
      Placement.PartitionNumber = static_cast<uint32_t>(Part.Key("number").Integer(UINT32_MAX, 1));
    }
    if (Part.Has("start")) {
      // Start and size are each held to half the 64-bit range, so the sum of two values given here
      // cannot overflow.
      Placement.PartitionStart = Part.Key("start").Integer(UINT64_MAX / 2);
    }
    if (Part.Has("size")) {
      Placement.PartitionSize = Part.Key("size").Integer(UINT64_MAX / 2, 1);
    }
    // Must be read before "signature", since the format decides whether that is a 32-bit number or
    // a GUID.
    if (Part.Has("format")) {
      Placement.Mbr = Part.Key("format").Choice<bool>({{"gpt", false}, {"mbr", true}});
    }
    if (Part.Has("signature")) {
      // An MBR signature fills only the first four bytes, so the field is cleared first to keep
      // nothing of the default behind them. The number is copied in host byte order: on a
      // little-endian host 0x12345678 is stored as 78 56 34 12.
      std::memset(Placement.Signature, 0, sizeof(Placement.Signature));
      if (Placement.Mbr) {
        const uint32_t Signature = static_cast<uint32_t>(Part.Key("signature").Integer(UINT32_MAX));
        std::memcpy(Placement.Signature, &Signature, sizeof(Signature));
      } else {
        const EFI_GUID Guid = Part.Key("signature").Guid();
        std::memcpy(Placement.Signature, &Guid, sizeof(Guid));
      }
    } else if (Placement.Mbr) {
      // Without a given signature an MBR partition keeps the first four bytes of the default and
      // clears the others.
      std::memset(Placement.Signature + 4, 0, sizeof(Placement.Signature) - 4);
    }
    // An MBR has four primary entries. The test waits until number and format are both settled, so
    // it also covers a default number.
    if (Placement.Mbr && Placement.PartitionNumber > 4) {
      Part.Key("number").Fail("expected an MBR partition number from 1 to 4");
    }
  }
  Placement.FileSystem = !N.Has("file-system") || N.Key("file-system").Bool();
  return Placement;
}

// Two volumes of one disk must differ in their partition.
bool SameNode(const emu::VolumePlacement& A, const emu::VolumePlacement& B) {
  // Only the field that identifies a disk on the shared bus is compared: the namespace on NVMe,
  // the port on SATA. Two partitions numbered 1 and 2 on one port are different nodes, and so are
  // a whole disk and a partition of it; two whole-disk volumes on one port are the same node.
  const bool SameDisk =
      A.On == B.On && (A.On == emu::VolumePlacement::Bus::Nvme ? A.NvmeNamespace == B.NvmeNamespace
                                                               : A.SataPort == B.SataPort);
  return SameDisk && A.Partition == B.Partition &&
         (!A.Partition || A.PartitionNumber == B.PartitionNumber);
}

// Capacity and placement must be read before the files, because ReadFile limits the data by
// Image.Capacity and files are refused where there is no file system.
emu::board::DiskVolume ReadVolume(const ScenarioNode& N, size_t Index) {
  N.Object({"name", "write-protected", "capacity", "whole-disk", "files", "bus", "port",
            "namespace", "eui64", "partition", "file-system"});
  emu::board::DiskVolume Volume;
  Volume.Image.Name = N.Has("name") ? N.Key("name").Ascii(64) : "disk" + std::to_string(Index);
  Volume.Image.WriteProtected = N.Has("write-protected") && N.Key("write-protected").Bool();
  if (N.Has("capacity")) {
    // Up to 1 TiB may be stated, since this is only a number; the data itself stays under
    // kMaxVolumeDataBytes.
    Volume.Image.Capacity = N.Key("capacity").Integer(1ull << 40);
  }
  Volume.Placement = ReadPlacement(N, Index);
  if (N.Has("files")) {
    ScenarioNode Files = N.Key("files");
    Files.Array();
    if (!Volume.Placement.FileSystem && !Files.Value.empty()) {
      Files.Fail("expected no files on a volume without a file system");
    }
    // Starts anew for each volume and is passed by reference, so all its entries share one count.
    size_t Made = 0;
    for (size_t I = 0; I < Files.Value.size(); ++I) {
      ReadFile(Files.Item(I), Volume.Image, Made);
    }
  }
  return Volume;
}

// Without the key, the volumes already in Spec stay; with it, the list is replaced, even by an
// empty one.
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
    // Comparing with the earlier volumes covers every pair once. Default names take part: if the
    // first volume is named "disk1", an unnamed second one, which gets "disk1" from its index, is
    // refused.
    for (size_t E = 0; E < I; ++E) {
      if (Disks.Volumes[E].Image.Name == Disks.Volumes[I].Image.Name) {
        Volumes.Item(I).Fail("expected a name that no other volume has");
      }
      if (SameNode(Disks.Volumes[E].Placement, Disks.Volumes[I].Placement)) {
        Volumes.Item(I).Fail("expected another partition number or disk than volumes[" +
                             std::to_string(E) + "], which sits on the same device path");
      }
    }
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
  // Once the key is present, everything left before is dropped, capsule requests included, so a
  // list not given here is empty and not carried over from what Spec held.
  Disks.LeftByOs = {};
  Spec.Parts.Get<emu::board::OsCapsuleRequests>() = {};
  if (Left.Has("update-capsule")) {
    ReadOsUpdateCapsules(Left.Key("update-capsule"), Spec);
  }
  if (Left.Has("files")) {
    ScenarioNode Files = Left.Key("files");
    Files.Array();
    // One limit for the files of all volumes together, unlike the count in ReadFile, which is kept
    // per volume.
    if (Files.Value.size() > kMaxFiles) {
      Files.Fail("expected at most " + std::to_string(kMaxFiles) + " files");
    }
    for (size_t I = 0; I < Files.Value.size(); ++I) {
      ScenarioNode File = Files.Item(I);
      File.Object(
          {"volume", "path", "attributes", "hex", "text", "capsule", "file", "size", "fill"});
      for (const char* Required : {"volume", "path"}) {
        if (!File.Has(Required)) {
          File.Fail(std::string("missing key \"") + Required + "\"");
        }
      }
      std::string Volume = File.Key("volume").Ascii(64);
      bool Known = false;
      for (const auto& Disk : Disks.Volumes) {
        // A volume without a file system counts as unknown, since no file could have been left on
        // it.
        Known = Known || (Disk.Image.Name == Volume && Disk.Placement.FileSystem);
      }
      if (!Known) {
        File.Key("volume").Fail("expected the name of a volume of \"volumes\" with a file system");
      }
      std::u16string Path = ReadPath(File.Key("path"));
      // A path with no names in it, such as a lone backslash, means the root, which is no file.
      if (emu::SplitPath(Path).empty()) {
        File.Key("path").Fail("expected a path of a file below the root");
      }
      // The file is only recorded here with its volume's name; the volume's image is not changed.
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

// The order matters: ReadLeftByOs looks up volume names in the list that ReadVolumes has just set,
// or in the one already in Spec when the boot gives none.
void ReadVolumeKeys(const ScenarioNode& Object, emu::board::BootSpec& Spec) {
  ReadVolumes(Object, Spec);
  ReadLeftByOs(Object, Spec);
}

// A single number is treated as a list of one. Order and duplicates are kept as given, since the
// order of BootOrder is its meaning.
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
  // Works on the scenario's top level and adds to Board.Variables, so these become variables of
  // the store and not settings of one boot.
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
      // The type is tested on the raw value, so a "volumes" that is no array is simply not
      // searched here, and the option then fails as naming no known volume.
      if (Top.Has("volumes") && Top.Value.at("volumes").is_array()) {
        ScenarioNode Volumes = Top.Key("volumes");
        for (size_t V = 0; V < Volumes.Value.size() && !Found; ++V) {
          ScenarioNode Volume = Volumes.Item(V);
          // Must follow the same naming rule as ReadVolume, or an unnamed volume could not be
          // found by its default name.
          std::string Name =
              Volume.Has("name") ? Volume.Key("name").Ascii(64) : "disk" + std::to_string(V);
          if (Name == Wanted) {
            // Reads the placement again from the JSON, with the volume's own index, so the
            // option's device path agrees with the volume's. The files are not read for this.
            Placement = ReadPlacement(Volume, V);
            Found = true;
          }
        }
      }
      if (!Found) {
        Option.Key("volume").Fail("expected the name of a volume of \"volumes\"");
      }
      // Without "form" the option takes the hard-drive form.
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
    // The braces make a list of one, because BootNext holds a single number where BootOrder holds
    // several.
    Board.Variables.push_back(emu::board::BootNumbers(
        u"BootNext", {static_cast<uint16_t>(Top.Key("boot-next").Integer(0xFFFF))}));
  }
}

constexpr const char* kVolumeNames[] = {"volumes", "left-by-os"};
constexpr const char* kBootOptionNames[] = {"boot-options", "boot-order", "boot-next"};

} // namespace

// These keys are read for a boot, through the last slot, because volumes and leftovers are parts
// of its BootSpec.
extern const ScenarioKeys kVolumeKeys = {kVolumeNames, nullptr, ReadVolumeKeys};
// These use the middle slot instead, since their reader needs the top-level object and the whole
// Scenario.
extern const ScenarioKeys kBootOptionKeys = {kBootOptionNames, ReadBootOptions, nullptr};

} // namespace dxe_tools
