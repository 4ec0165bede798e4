// The volume's handle: its device path nodes written out as the UEFI device-path chapter lays
// them, and a block I/O instance that describes the medium but refuses raw transfers.
#include "platform/protocols/file_system/volume_device.h"

#include <cstring>

#include "common/firmware_services/efi_device_path.h"

namespace emu {
namespace {

// The unit in which the medium's size is given to block I/O.
constexpr uint32_t kBlockSize = 512;

// Appends one node: type, subtype, a 16-bit little-endian length, then the body. The length
// includes the 4 header bytes, so the 8-byte ACPI body below gives 12, stored as 0x0C 0x00.
void Node(std::vector<uint8_t>& Path, uint8_t Type, uint8_t SubType,
          std::initializer_list<uint8_t> Body) {
  uint16_t Length = static_cast<uint16_t>(4 + Body.size());
  Path.insert(Path.end(),
              {Type, SubType, static_cast<uint8_t>(Length), static_cast<uint8_t>(Length >> 8)});
  Path.insert(Path.end(), Body);
}

} // namespace

// The nodes run from the root bridge down to the partition, and their order is the path's meaning.
// A reader steps from node to node by the lengths, so a wrong length would misplace all that
// follows.
std::vector<uint8_t> VolumeDevicePath(const VolumePlacement& Placement) {
  std::vector<uint8_t> Path;
  // ACPI PciRoot(0): _HID PNP0A03 compressed, _UID 0.
  Node(Path, 0x02, 0x01, {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0});
  // Pci(device, function 0).
  Node(Path, 0x01, 0x01, {0x00, Placement.PciDevice});
  // The bus decides which single messaging node is written. Its numbers are split into bytes by
  // hand, low byte first, so namespace 1 becomes 01 00 00 00.
  if (Placement.On == VolumePlacement::Bus::Nvme) {
    // NVMe(namespace, EUI-64): messaging subtype 0x17.
    const uint32_t Id = Placement.NvmeNamespace;
    const uint8_t* E = Placement.NvmeEui64;
    Node(Path, 0x03, 0x17,
         {static_cast<uint8_t>(Id), static_cast<uint8_t>(Id >> 8), static_cast<uint8_t>(Id >> 16),
          static_cast<uint8_t>(Id >> 24), E[0], E[1], E[2], E[3], E[4], E[5], E[6], E[7]});
  } else {
    // Sata(port, no multiplier 0xFFFF, LUN 0).
    Node(Path, 0x03, 0x12,
         {static_cast<uint8_t>(Placement.SataPort), static_cast<uint8_t>(Placement.SataPort >> 8),
          0xFF, 0xFF, 0, 0});
  }
  if (Placement.Partition) {
    // This node is filled in as a struct and its bytes appended as they lie in memory. The
    // length's high byte can be 0 because the struct is shorter than 256 bytes.
    HARDDRIVE_DEVICE_PATH Drive{};
    Drive.Header = {MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, {sizeof(Drive), 0}};
    Drive.PartitionNumber = Placement.PartitionNumber;
    Drive.PartitionStart = Placement.PartitionStart;
    Drive.PartitionSize = Placement.PartitionSize;
    std::memcpy(Drive.Signature, Placement.Signature, sizeof(Drive.Signature));
    Drive.MBRType = Placement.Mbr ? 0x01 : 0x02;       // PC-AT MBR or GPT
    Drive.SignatureType = Placement.Mbr ? 0x01 : 0x02; // 32-bit signature or GUID
    auto Bytes = reinterpret_cast<const uint8_t*>(&Drive);
    Path.insert(Path.end(), Bytes, Bytes + sizeof(Drive));
  }
  // Readers find the end of the path by this node, as no total length is stored.
  Path.insert(Path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return Path;
}

// Members are initialized in the order of the class declaration: mEnvironment takes its copy
// before mFileSystem is given the moved original. Declaring them the other way round would leave
// mEnvironment a moved-from value. The volume must outlive the device, as the file system keeps a
// reference to it.
VolumeDevice::VolumeDevice(ProtocolEnvironment Environment, VolumeImage& Volume,
                           VolumePlacement Placement)
    : mEnvironment(Environment), mFileSystem(std::move(Environment), Volume),
      mDevicePath(VolumeDevicePath(Placement)), mFileSystemInstalled(Placement.FileSystem) {
  mMedia.MediaId = 1;
  mMedia.MediaPresent = TRUE;
  mMedia.LogicalPartition = Placement.Partition ? TRUE : FALSE;
  // Fixed at construction, while the file protocol asks the volume about its protection at the
  // time of a call.
  mMedia.ReadOnly = Volume.WriteProtected ? TRUE : FALSE;
  mMedia.BlockSize = kBlockSize;
  mMedia.IoAlign = 1;
  mMedia.LastBlock = Volume.Capacity / kBlockSize;
  mMedia.LogicalBlocksPerPhysicalBlock = 1;
  // The table points at mMedia inside this object, so the device must stay in place while a driver
  // can use it.
  mBlockIo.Protocol = {0x00020031, &mMedia, Reset, ReadBlocks, WriteBlocks, FlushBlocks};
  mBlockIo.Owner = this;
}

// The first call fills in mHandle and the later ones add to that same handle. A failure stops the
// sequence and is returned. The firmware receives pointers into this object, which must therefore
// live as long as the protocols are installed.
EFI_STATUS VolumeDevice::Install(Firmware& Boot) {
  EFI_STATUS Status =
      Boot.InstallProtocol(&mHandle, EFI_DEVICE_PATH_PROTOCOL_GUID, mDevicePath.data());
  if (Status == EFI_SUCCESS) {
    Status = Boot.InstallProtocol(&mHandle, EFI_BLOCK_IO_PROTOCOL_GUID, &mBlockIo.Protocol);
  }
  // A volume placed without a file system still has the mFileSystem object, but drivers do not
  // find it on the handle.
  if (Status == EFI_SUCCESS && mFileSystemInstalled) {
    Status = Boot.InstallProtocol(&mHandle, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                  mFileSystem.Interface());
  }
  return Status;
}

// There is no device state to reset, so success follows once the environment lets the call
// through. The cast back to the device needs Protocol to stay the first member of BlockIo.
EFI_STATUS EFIAPI VolumeDevice::Reset(EFI_BLOCK_IO_PROTOCOL* This, BOOLEAN) {
  VolumeDevice* Self = reinterpret_cast<BlockIo*>(This)->Owner;
  if (auto Refused = Self->mEnvironment.Enter("BlockIo.Reset", TPL_CALLBACK)) {
    return *Refused;
  }
  return EFI_SUCCESS;
}

// The arguments are unnamed because they are not looked at: whatever the block or size, the buffer
// stays untouched and the result is an error.
EFI_STATUS EFIAPI VolumeDevice::ReadBlocks(EFI_BLOCK_IO_PROTOCOL* This, UINT32, UINT64, UINTN,
                                           VOID*) {
  VolumeDevice* Self = reinterpret_cast<BlockIo*>(This)->Owner;
  if (auto Refused = Self->mEnvironment.Enter("BlockIo.ReadBlocks", TPL_CALLBACK)) {
    return *Refused;
  }
  Self->mEnvironment.Note("BlockIo.ReadBlocks", "raw blocks are not modelled", EFI_DEVICE_ERROR);
  return EFI_DEVICE_ERROR;
}

EFI_STATUS EFIAPI VolumeDevice::WriteBlocks(EFI_BLOCK_IO_PROTOCOL* This, UINT32, UINT64, UINTN,
                                            VOID*) {
  VolumeDevice* Self = reinterpret_cast<BlockIo*>(This)->Owner;
  if (auto Refused = Self->mEnvironment.Enter("BlockIo.WriteBlocks", TPL_CALLBACK)) {
    return *Refused;
  }
  // A read-only medium gives its own status, so a driver can tell write protection from a failing
  // device.
  EFI_STATUS Status = Self->mMedia.ReadOnly ? EFI_WRITE_PROTECTED : EFI_DEVICE_ERROR;
  Self->mEnvironment.Note("BlockIo.WriteBlocks", "raw blocks are not modelled", Status);
  return Status;
}

// WriteBlocks stores nothing, so no data can be waiting and the flush succeeds.
EFI_STATUS EFIAPI VolumeDevice::FlushBlocks(EFI_BLOCK_IO_PROTOCOL* This) {
  VolumeDevice* Self = reinterpret_cast<BlockIo*>(This)->Owner;
  if (auto Refused = Self->mEnvironment.Enter("BlockIo.FlushBlocks", TPL_CALLBACK)) {
    return *Refused;
  }
  return EFI_SUCCESS;
}

} // namespace emu
