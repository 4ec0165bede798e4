// Capsule delivery to firmware management.
#include "capsule/process_capsule.h"

VOID ProcessCapsule(const EFI_CAPSULE_HEADER*, const CHAR16*, EFI_FILE_PROTOCOL*) {}
