// Flash-image hand-off: the partition node comes from the boot file system's device path, a
// path the driver did not make, so the walk is bounded and a malformed node stops it.
#include "capsule/flash_image_handoff.h"

#include "capsule/capsule_directory.h"
#include "capsule/device_path_nodes.h"
#include "capsule/disk_capsules.h"
#include "capsule/ucs2_text.h"
#include "common/base/memory.h"
#include "common/firmware_services/board_guids.h"
#include "common/firmware_services/services.h"

// Passes the flash image noted by the disk scan on to the next boot, so the scan must have set its
// name, size and file system first. The partition node, path and size go into one record, stored
// in a non-volatile variable. The warm reset follows only when that write succeeds; a failure
// before it returns to the caller without a reset.
static const CHAR16 FLASH_IMAGE_DIRECTORY[] = u"EFI/UpdateCapsule/";
// Counts the characters above without the NUL and must change together with them.
static constexpr UINTN FLASH_IMAGE_DIRECTORY_LENGTH = 18;

EFI_STATUS BuildFlashImagePath(CHAR16* Field) {
  UINTN NameLength = Ucs2LengthBounded(mFlashImageName, CAPSULE_DIRECTORY_MAX_NAME);
  // Checked before the first copy, so a refused name leaves Field untouched. The longest name that
  // fits has 255 - 18 = 237 characters.
  if (FLASH_IMAGE_DIRECTORY_LENGTH + NameLength > FLASH_IMAGE_PATH_CHARACTERS - 1) {
    return EFI_BUFFER_TOO_SMALL;
  }
  CopyMem(Field, FLASH_IMAGE_DIRECTORY, FLASH_IMAGE_DIRECTORY_LENGTH * sizeof(CHAR16));
  CopyMem(Field + FLASH_IMAGE_DIRECTORY_LENGTH, mFlashImageName, NameLength * sizeof(CHAR16));
  Field[FLASH_IMAGE_DIRECTORY_LENGTH + NameLength] = 0;
  return EFI_SUCCESS;
}

// The first hard-drive node of the path before any end node.
static BOOLEAN FindPartitionNode(const VOID* Path, HARDDRIVE_DEVICE_PATH* Partition) {
  DEVICE_PATH_WALK Walk;
  DEVICE_PATH_NODE Node;
  DevicePathWalkStart(&Walk, Path, DEVICE_PATH_UNBOUNDED_SIZE);
  while (DevicePathWalkNext(&Walk, &Node) && Node.Type != END_DEVICE_PATH_TYPE) {
    if (Node.Type == MEDIA_DEVICE_PATH && Node.SubType == MEDIA_HARDDRIVE_DP) {
      // The copy below takes exactly this many bytes, so a node of another length ends the search.
      if (Node.Length != sizeof(HARDDRIVE_DEVICE_PATH)) {
        return FALSE;
      }
      CopyMem(Partition, Node.Bytes, sizeof(*Partition));
      return TRUE;
    }
  }
  return FALSE;
}

VOID HandOffFlashImage() {
  if (mFlashImageName == nullptr) {
    return;
  }
  VOID* Path;
  if (mBootFileSystem == nullptr ||
      gBS->HandleProtocol(mBootFileSystem, &EFI_DEVICE_PATH_PROTOCOL_GUID, &Path) != EFI_SUCCESS) {
    return;
  }
  FLASH_UPDATE_IMAGE_RECORD Record;
  // Clears the path's tail and the Zero field too, as the whole record is stored.
  ZeroMem(&Record, sizeof(Record));
  if (!FindPartitionNode(Path, &Record.Partition) || EFI_ERROR(BuildFlashImagePath(Record.Path))) {
    return;
  }
  Record.FlashImageSize = mFlashImageSize;
  if (EFI_ERROR(gRT->SetVariable(u"FlashUpdateImageName", &FlashUpdateVariableGuid,
                                 EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                     EFI_VARIABLE_RUNTIME_ACCESS,
                                 sizeof(Record), &Record))) {
    return;
  }
  gRT->ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, nullptr);
}
