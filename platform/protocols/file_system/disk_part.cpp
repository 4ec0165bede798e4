// The disk part: installs one volume device per volume once the firmware is up, working on the
// runner's carried copy of each volume, and collects the volumes' contents after the boot.
#include "platform/protocols/file_system/disk_part.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "common/firmware_services/efi_runtime_services.h"
#include "platform/boot/board_part.h"
#include "platform/boot/boot_runner.h"
#include "platform/protocols/firmware_environment.h"

namespace emu::board {
namespace {

// The volumes as they stand between boots; filled from the settings on the first boot.
struct CarriedVolumes {
  // Kept apart from Images, since an empty list can also mean a loaded set without volumes.
  bool Loaded = false;
  std::vector<VolumeImage> Images;
};

class DiskPart final : public BoardPart {
public:
  DiskPart(const DiskSet& Disks, CarriedVolumes& Carried) : mDisks(Disks), mCarried(Carried) {
    if (!mCarried.Loaded) {
      for (const auto& Volume : mDisks.Volumes) {
        mCarried.Images.push_back(Volume.Image);
      }
      mCarried.Loaded = true;
    }
    // Runs on each construction, not just the first, so these files land on top of what earlier
    // boots left. A file whose volume name matches no image is dropped.
    for (const auto& File : mDisks.LeftByOs.Files) {
      for (auto& Image : mCarried.Images) {
        if (Image.Name == File.Volume) {
          Image.AddFile(File.Path, File.Data, File.Attributes);
        }
      }
    }
  }

  void Attach(Firmware& Core) override {
    // The OS's run-time writes, under the same rules as its SetVariable calls.
    for (const auto& V : mDisks.LeftByOs.Variables) {
      Core.SetVariable(V.Name, V.Guid, V.Attributes, V.Data);
    }
    // Taken after the constructor added the OS's files and before a device is installed, so the
    // snapshot holds those files but no write of this boot.
    mAtStart = mCarried.Images;
    // Settings and carried images pair up by index; the double bound covers a later boot whose
    // settings list a different number of volumes.
    for (size_t I = 0; I < mDisks.Volumes.size() && I < mCarried.Images.size(); I++) {
      mDevices.push_back(std::make_unique<VolumeDevice>(EnvironmentOf(Core), mCarried.Images[I],
                                                        mDisks.Volumes[I].Placement));
      mDevices.back()->Install(Core);
    }
  }

  void Collect(BootResult& Result) const override {
    auto& Contents = Result.Parts.Get<VolumeContents>();
    Contents.Volumes = mCarried.Images;
    Contents.AtStart = mAtStart;
    for (const auto& Volume : mDisks.Volumes) {
      Contents.Placements.push_back(Volume.Placement);
    }
    Contents.LeftByOs = mDisks.LeftByOs;
  }

private:
  // Both are references, so the settings and the carried store must outlive the part.
  const DiskSet& mDisks;
  CarriedVolumes& mCarried;
  std::vector<VolumeImage> mAtStart;
  std::vector<std::unique_ptr<VolumeDevice>> mDevices;
};

// Appends the low Size bytes of Value, lowest first: 0x0102 with Size 2 gives 02 01. Size must not
// exceed 4, the width of Value.
void PutWord(std::vector<uint8_t>& Bytes, uint32_t Value, int Size) {
  for (int I = 0; I < Size; I++) {
    Bytes.push_back(static_cast<uint8_t>(Value >> (8 * I)));
  }
}

} // namespace

std::unique_ptr<BoardPart> MakeDiskPart(BoardContext& Board) {
  const DiskSet* Disks = Board.Spec.Parts.Find<DiskSet>();
  // Without volumes the part is still needed when the OS left something, as Attach also sets its
  // variables.
  if (Disks == nullptr || (Disks->Volumes.empty() && Disks->LeftByOs.Empty())) {
    return nullptr;
  }
  return std::make_unique<DiskPart>(*Disks, Board.Carried.Get<CarriedVolumes>());
}

// The span views the store's own vector, so it holds only while the store lives and the images are
// not resized. It is empty before the first disk part is made.
std::span<const VolumeImage> VolumesCarried(const PartStore& Carried) {
  const auto* Volumes = Carried.Find<CarriedVolumes>();
  return Volumes == nullptr ? std::span<const VolumeImage>() : Volumes->Images;
}

// Index serves as both the SATA port and the last signature byte: index 2 gives port 2 and a
// signature ending 00 02. Signatures repeat from index 256 on.
VolumePlacement PlacementOf(size_t Index, bool Partition) {
  VolumePlacement Placement;
  Placement.SataPort = static_cast<uint16_t>(Index);
  Placement.Partition = Partition;
  const uint8_t Signature[16] = {0x3C, 0x5D, 0x1E, 0x7A, 0x42, 0x91, 0x4B, 0x6E,
                                 0x8D, 0x2F, 0x60, 0x11, 0xA5, 0xC3, 0x00, 0x00};
  std::memcpy(Placement.Signature, Signature, sizeof(Signature));
  Placement.Signature[15] = static_cast<uint8_t>(Index);
  return Placement;
}

Variable BootOptionFor(uint16_t Number, std::u16string_view Description,
                       const VolumePlacement& Placement, BootOptionForm Form) {
  std::vector<uint8_t> Path = VolumeDevicePath(Placement);
  // A placement without a partition keeps its full path even when the HardDrive form is asked for.
  if (Form == BootOptionForm::HardDrive && Placement.Partition) {
    // the hard-drive node (the one before the end node) and the end node
    Path.erase(Path.begin(), Path.end() - 42 - 4);
  }
  Variable Option;
  char Name[9];
  std::snprintf(Name, sizeof(Name), "Boot%04X", Number);
  // Takes the eight characters without the terminator, so number 10 becomes Boot000A.
  Option.Name.assign(Name, Name + 8);
  Option.Guid = EFI_GLOBAL_VARIABLE;
  Option.Attributes =
      EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  PutWord(Option.Data, 0x00000001, 4); // LOAD_OPTION_ACTIVE
  // The length is that of the path after the cut above, so the cut has to come first.
  PutWord(Option.Data, static_cast<uint32_t>(Path.size()), 2);
  for (char16_t Character : Description) {
    PutWord(Option.Data, Character, 2);
  }
  // The null ends the description; a reader finds the path's start by it.
  PutWord(Option.Data, 0, 2);
  Option.Data.insert(Option.Data.end(), Path.begin(), Path.end());
  return Option;
}

Variable BootNumbers(std::u16string_view Name, const std::vector<uint16_t>& Numbers) {
  Variable Numbered;
  Numbered.Name = Name;
  Numbered.Guid = EFI_GLOBAL_VARIABLE;
  Numbered.Attributes =
      EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  // Numbers are packed in the given order with no count or terminator: {1, 10} gives 01 00 0A 00,
  // and an empty list gives empty data.
  for (uint16_t Number : Numbers) {
    PutWord(Numbered.Data, Number, 2);
  }
  return Numbered;
}

} // namespace emu::board
