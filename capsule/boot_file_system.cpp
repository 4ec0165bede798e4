// Boot device file system.
#include "capsule/boot_file_system.h"

EFI_HANDLE FindBootFileSystem() {
  return nullptr;
}
