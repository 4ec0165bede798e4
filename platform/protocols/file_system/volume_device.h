// One emulated disk volume as the firmware sees it: a handle with the simple file system (unless
// the volume has none), a block I/O instance describing the medium (its raw blocks are not
// modelled: reads and writes are refused) and a device path, PCI and SATA or NVMe down to a
// hard-drive partition node (GPT or MBR), or the whole disk without one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/firmware_services/protocols/block_io.h"
#include "platform/firmware/firmware.h"
#include "platform/protocols/file_system/file_system_protocol.h"

namespace emu {

struct VolumePlacement {
  enum class Bus { Sata, Nvme };
  Bus On = Bus::Sata;
  uint8_t PciDevice = 0x17; // the disk controller's device number on bus 0 (NVMe: 0x1D)
  uint16_t SataPort = 0;
  uint32_t NvmeNamespace = 1;
  uint8_t NvmeEui64[8] = {};
  bool Partition = true; // a hard-drive node; false: the whole disk
  uint32_t PartitionNumber = 1;
  uint64_t PartitionStart = 2048;  // in blocks
  uint64_t PartitionSize = 262144; // in blocks
  bool Mbr = false;                // an MBR partition (32-bit signature) instead of GPT
  uint8_t Signature[16] = {};      // the GPT partition GUID, or the MBR signature in bytes 0-3
  bool FileSystem = true;          // false: block I/O and the device path alone
};

// The device path bytes of a volume, ended.
std::vector<uint8_t> VolumeDevicePath(const VolumePlacement& Placement);

class VolumeDevice {
public:
  VolumeDevice(ProtocolEnvironment Environment, VolumeImage& Volume, VolumePlacement Placement);
  VolumeDevice(const VolumeDevice&) = delete;
  VolumeDevice& operator=(const VolumeDevice&) = delete;

  // Installs the three protocols on a new handle.
  EFI_STATUS Install(Firmware& Boot);
  EFI_HANDLE Handle() const { return mHandle; }
  FileSystemProtocol& FileSystem() { return mFileSystem; }
  const std::vector<uint8_t>& DevicePath() const { return mDevicePath; }

private:
  struct BlockIo {
    EFI_BLOCK_IO_PROTOCOL Protocol;
    VolumeDevice* Owner;
  };
  static EFI_STATUS EFIAPI Reset(EFI_BLOCK_IO_PROTOCOL* This, BOOLEAN);
  static EFI_STATUS EFIAPI ReadBlocks(EFI_BLOCK_IO_PROTOCOL* This, UINT32, UINT64, UINTN, VOID*);
  static EFI_STATUS EFIAPI WriteBlocks(EFI_BLOCK_IO_PROTOCOL* This, UINT32, UINT64, UINTN, VOID*);
  static EFI_STATUS EFIAPI FlushBlocks(EFI_BLOCK_IO_PROTOCOL* This);

  ProtocolEnvironment mEnvironment;
  FileSystemProtocol mFileSystem;
  EFI_BLOCK_IO_MEDIA mMedia{};
  BlockIo mBlockIo{};
  std::vector<uint8_t> mDevicePath;
  bool mFileSystemInstalled = true;
  EFI_HANDLE mHandle = nullptr;
};

} // namespace emu
