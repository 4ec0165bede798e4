// Capsule backup file.
#include "capsule/capsule_backup.h"

EFI_STATUS LoadCapsuleBackup(VOID** Capsule, UINTN* Size) {
  *Capsule = nullptr;
  *Size = 0;
  return EFI_NOT_FOUND;
}
