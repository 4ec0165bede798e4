// The S3 save-state protocol: entries of the boot script replayed on resume from sleep.
#pragma once

#include "common/firmware_services/efi_types.h"

// Boot-script opcodes used with Write.
inline constexpr UINT16 EFI_BOOT_SCRIPT_IO_WRITE_OPCODE = 0x00;
// The read-write opcodes take a data pointer and a mask pointer in place of the count and buffer.
// On resume the value is read, ANDed with the mask, ORed with the data and written back, so mask
// bits that are 1 keep what was there.
inline constexpr UINT16 EFI_BOOT_SCRIPT_IO_READ_WRITE_OPCODE = 0x01;
inline constexpr UINT16 EFI_BOOT_SCRIPT_MEM_WRITE_OPCODE = 0x02;
inline constexpr UINT16 EFI_BOOT_SCRIPT_MEM_READ_WRITE_OPCODE = 0x03;

// The value is the base-2 logarithm of the access size in bytes: 1 << 2 gives 4 for Uint32.
enum EFI_BOOT_SCRIPT_WIDTH : UINT32 {
  EfiBootScriptWidthUint8 = 0,
  EfiBootScriptWidthUint16 = 1,
  EfiBootScriptWidthUint32 = 2,
  EfiBootScriptWidthUint64 = 3,
};

typedef VOID* EFI_S3_BOOT_SCRIPT_POSITION;

struct EFI_S3_SAVE_STATE_PROTOCOL;
// The opcode decides the arguments that follow; an I/O write takes
// (EFI_BOOT_SCRIPT_WIDTH Width, UINT64 Address, UINTN Count, VOID* Buffer).
typedef EFI_STATUS(EFIAPI* EFI_S3_SAVE_STATE_WRITE)(const EFI_S3_SAVE_STATE_PROTOCOL* This,
                                                    UINT16 OpCode, ...);
// BeforeOrAfter TRUE places the entry before Position, FALSE after it. A null Position stands for
// the start or the end of the script, and the new entry's position comes back through the same
// pointer.
typedef EFI_STATUS(EFIAPI* EFI_S3_SAVE_STATE_INSERT)(const EFI_S3_SAVE_STATE_PROTOCOL* This,
                                                     BOOLEAN BeforeOrAfter,
                                                     EFI_S3_BOOT_SCRIPT_POSITION* Position,
                                                     UINT16 OpCode, ...);
typedef EFI_STATUS(EFIAPI* EFI_S3_SAVE_STATE_LABEL)(const EFI_S3_SAVE_STATE_PROTOCOL* This,
                                                    BOOLEAN BeforeOrAfter, BOOLEAN CreateIfNotFound,
                                                    EFI_S3_BOOT_SCRIPT_POSITION* Position,
                                                    const CHAR8* Label);
// Positions are opaque, so their order in the script has to come from this call, not from
// comparing the pointers.
typedef EFI_STATUS(EFIAPI* EFI_S3_SAVE_STATE_COMPARE)(const EFI_S3_SAVE_STATE_PROTOCOL* This,
                                                      EFI_S3_BOOT_SCRIPT_POSITION Position1,
                                                      EFI_S3_BOOT_SCRIPT_POSITION Position2,
                                                      UINTN* RelativePosition);

struct EFI_S3_SAVE_STATE_PROTOCOL {
  EFI_S3_SAVE_STATE_WRITE Write;
  EFI_S3_SAVE_STATE_INSERT Insert;
  EFI_S3_SAVE_STATE_LABEL Label;
  EFI_S3_SAVE_STATE_COMPARE Compare;
};

inline constexpr EFI_GUID EFI_S3_SAVE_STATE_PROTOCOL_GUID = {
    0xE857CAF6, 0xC046, 0x45DC, {0xBE, 0x3F, 0xEE, 0x07, 0x65, 0xFB, 0xA8, 0x87}};
