// Device-path node walk over a bounded span.
#include "capsule/device_path_nodes.h"

// Steps through a device path by each node's own length, from the offset that the start call sets
// to 0. The completeness check runs the same walk until it meets an end-of-path node.
VOID DevicePathWalkStart(DEVICE_PATH_WALK* Walk, const VOID* Path, UINTN Size) {
  Walk->Path = MakeReader(Path, Size);
  Walk->Offset = 0;
}

BOOLEAN DevicePathWalkNext(DEVICE_PATH_WALK* Walk, DEVICE_PATH_NODE* Node) {
  UINT16 Length;
  // Requiring at least the header's size also rejects length 0, which would leave the offset where
  // it is.
  if (!ReaderRead16(&Walk->Path, Walk->Offset + 2, &Length) ||
      Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    return FALSE;
  }
  const UINT8* Bytes = ReaderPointer(&Walk->Path, Walk->Offset, Length);
  if (Bytes == nullptr) {
    return FALSE;
  }
  Node->Type = Bytes[0];
  Node->SubType = Bytes[1];
  Node->Length = Length;
  Node->Bytes = Bytes;
  Walk->Offset += Length;
  return TRUE;
}

BOOLEAN DevicePathIsComplete(const VOID* Path, UINTN Size) {
  DEVICE_PATH_WALK Walk;
  DEVICE_PATH_NODE Node;
  DevicePathWalkStart(&Walk, Path, Size);
  while (DevicePathWalkNext(&Walk, &Node)) {
    if (Node.Type == END_DEVICE_PATH_TYPE && Node.SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return TRUE;
    }
  }
  return FALSE;
}
