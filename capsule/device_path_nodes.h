// A bounded walk over device-path nodes. A node shorter than its header or running past the
// bound ends the walk, so a malformed path can neither loop nor be read beyond.
#pragma once

#include "common/base/bounded_reader.h"
#include "common/firmware_services/efi_device_path.h"

// Bytes a walk covers over a path whose size nobody states (the path on a handle).
inline constexpr UINTN DEVICE_PATH_UNBOUNDED_SIZE = 0x10000;

struct DEVICE_PATH_WALK {
  BOUNDED_READER Path;
  UINTN Offset; // next node
};

struct DEVICE_PATH_NODE {
  UINT8 Type;
  UINT8 SubType;
  UINT16 Length;
  const UINT8* Bytes; // Length bytes, header included
};

VOID DevicePathWalkStart(DEVICE_PATH_WALK* Walk, const VOID* Path, UINTN Size);
// The next node, end nodes included; FALSE when no well-formed node is left.
BOOLEAN DevicePathWalkNext(DEVICE_PATH_WALK* Walk, DEVICE_PATH_NODE* Node);
// TRUE when the path is a run of well-formed nodes ending with an end-of-path node (0x7F/0xFF)
// inside Size bytes.
BOOLEAN DevicePathIsComplete(const VOID* Path, UINTN Size);
