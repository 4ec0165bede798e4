// The board's disks: the volumes a boot sees (settings), what they hold after each boot
// (observations), and boot options that point at them. The volumes' files carry over from boot
// to boot of one runner, as the non-volatile variables do.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/boot/board_part.h"
#include "platform/firmware/variable_store.h"
#include "platform/protocols/file_system/volume_device.h"
#include "platform/protocols/file_system/volume_image.h"

namespace emu::board {

struct DiskVolume {
  VolumeImage Image; // its contents before the first boot
  VolumePlacement Placement;
};

// What the operating system left for the firmware before a boot, after the boot before it: files
// written on the volumes (a capsule file in \EFI\UpdateCapsule) and variables set at run time
// (OsIndications bit 0x4).
struct OsHandover {
  struct File {
    std::string Volume; // the volume's name
    std::u16string Path;
    std::vector<uint8_t> Data;
    uint64_t Attributes = 0;
  };
  std::vector<File> Files;
  std::vector<Variable> Variables;

  bool Empty() const { return Files.empty() && Variables.empty(); }
};

// Settings: the volumes, in handle order, and what the OS left on them before this boot.
struct DiskSet {
  std::vector<DiskVolume> Volumes;
  OsHandover LeftByOs;
};

// Observations: every volume as the boot left it, and what the OS had left before the boot.
struct VolumeContents {
  std::vector<VolumeImage> Volumes;
  std::vector<VolumeImage> AtStart;        // as the boot's drivers first saw them
  std::vector<VolumePlacement> Placements; // where each volume sits, in the same order
  OsHandover LeftByOs;
};

// The factory of the part: null when the boot has no volumes.
std::unique_ptr<BoardPart> MakeDiskPart(BoardContext& Board);

// The volumes as they stand between the boots of one runner, the OS's hand-over of the boot
// being made included; empty until a boot with volumes is made.
std::span<const VolumeImage> VolumesCarried(const PartStore& Carried);

// Where the volume at Index of a DiskSet sits: SATA port Index, partition 1 with a signature
// made from the index, or the whole disk.
VolumePlacement PlacementOf(size_t Index, bool Partition);

enum class BootOptionForm { HardDrive, FullPath };

// A Boot#### variable (an active EFI_LOAD_OPTION under the global variable GUID) whose device
// path is the volume's hard-drive node alone (the short form) or its whole path.
Variable BootOptionFor(uint16_t Number, std::u16string_view Description,
                       const VolumePlacement& Placement, BootOptionForm Form);
// BootOrder or BootNext: option numbers as 16-bit little-endian words.
Variable BootNumbers(std::u16string_view Name, const std::vector<uint16_t>& Numbers);

} // namespace emu::board
