// The block I/O protocol and its media record; the capsule driver only asks which handles
// carry it.
#pragma once

#include "common/firmware_services/efi_types.h"

// Gives access to a device in whole blocks. A caller finds the interface by this GUID, reads the
// block size and current MediaId from Media, and passes that id with each read or write.
inline constexpr EFI_GUID EFI_BLOCK_IO_PROTOCOL_GUID = {
    0x964E5B21, 0x6459, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

// The medium behind a block I/O instance (revision 3 layout).
struct EFI_BLOCK_IO_MEDIA {
  // Changes when the medium is swapped, so a request with an old id fails instead of reaching the
  // wrong disk.
  UINT32 MediaId;
  BOOLEAN RemovableMedia;
  BOOLEAN MediaPresent;
  BOOLEAN LogicalPartition;
  BOOLEAN ReadOnly;
  BOOLEAN WriteCaching;
  UINT32 BlockSize;
  UINT32 IoAlign;
  // The last valid address, not a count: 2047 with 512-byte blocks means 2048 * 512 bytes, or 1
  // MiB.
  UINT64 LastBlock;
  UINT64 LowestAlignedLba;
  UINT32 LogicalBlocksPerPhysicalBlock;
  UINT32 OptimalTransferLengthGranularity;
};
// The five BOOLEANs end at offset 9, and three padding bytes bring BlockSize to 12.
static_assert(offsetof(EFI_BLOCK_IO_MEDIA, BlockSize) == 12);
static_assert(offsetof(EFI_BLOCK_IO_MEDIA, LastBlock) == 24);
static_assert(sizeof(EFI_BLOCK_IO_MEDIA) == 48);

struct EFI_BLOCK_IO_PROTOCOL;
typedef EFI_STATUS(EFIAPI* EFI_BLOCK_RESET)(EFI_BLOCK_IO_PROTOCOL* This,
                                            BOOLEAN ExtendedVerification);
// BufferSize is in bytes and must be a multiple of the medium's BlockSize.
typedef EFI_STATUS(EFIAPI* EFI_BLOCK_READ)(EFI_BLOCK_IO_PROTOCOL* This, UINT32 MediaId, UINT64 Lba,
                                           UINTN BufferSize, VOID* Buffer);
typedef EFI_STATUS(EFIAPI* EFI_BLOCK_WRITE)(EFI_BLOCK_IO_PROTOCOL* This, UINT32 MediaId, UINT64 Lba,
                                            UINTN BufferSize, VOID* Buffer);
typedef EFI_STATUS(EFIAPI* EFI_BLOCK_FLUSH)(EFI_BLOCK_IO_PROTOCOL* This);
struct EFI_BLOCK_IO_PROTOCOL {
  UINT64 Revision;
  EFI_BLOCK_IO_MEDIA* Media;
  EFI_BLOCK_RESET Reset;
  EFI_BLOCK_READ ReadBlocks;
  EFI_BLOCK_WRITE WriteBlocks;
  EFI_BLOCK_FLUSH FlushBlocks;
};
static_assert(offsetof(EFI_BLOCK_IO_PROTOCOL, ReadBlocks) == 24);
static_assert(sizeof(EFI_BLOCK_IO_PROTOCOL) == 48);
