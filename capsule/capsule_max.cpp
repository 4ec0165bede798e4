// CapsuleMax names Capsule0064; it is volatile, so every pass sets it again.
#include "capsule/capsule_max.h"

#include "capsule/capsule_result.h"
#include "common/firmware_services/services.h"
#include "common/format/format.h"

VOID SetCapsuleMax() {
  CHAR16 Name[12];
  UINTN Length = FormatUcs2FromAscii(Name, sizeof(Name), "Capsule%4X", CAPSULE_RESULT_MAX_INDEX);
  gRT->SetVariable(u"CapsuleMax", &EFI_CAPSULE_REPORT_GUID,
                   EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                   Length * sizeof(CHAR16), Name);
}
