// Capsule result variables of any content decoded as the report and variables.json do: a
// decoded record or a "malformed" reason, never a read past the variable.
// Input: one byte choosing the name (Capsule####, CapsuleLast, CapsuleMax), then the data.
#include <cstdint>
#include <cstring>

#include "common/firmware_services/layouts/capsule.h"
#include "tools/report/capsule_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) {
    return 0;
  }
  static const char16_t* const kNames[] = {u"Capsule0000", u"CapsuleLast", u"CapsuleMax"};
  emu::Variable V;
  V.Name = kNames[Data[0] % 3];
  std::memcpy(&V.Guid, &EFI_CAPSULE_REPORT_GUID, sizeof(EFI_GUID));
  V.Data.assign(Data + 1, Data + Size);
  if (dxe_tools::IsCapsuleResultVariable(V)) {
    (void)dxe_tools::DecodeCapsuleResultVariable(V).dump();
  }
  return 0;
}
