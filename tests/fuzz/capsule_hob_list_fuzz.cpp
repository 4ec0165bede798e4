// The capsule driver's walk for capsule HOBs over an arbitrary HOB list (input as for
// hob_list_fuzz). Capsule delivery does not yet read the capsule a HOB points at; once it does,
// the base addresses must be turned into places inside the input before it is called.
#include <cstdio>
#include <cstdlib>

#include "capsule/capsule_hobs.h"
#include "tests/fuzz/hob_list_input.h"
#include "tests/unit/helpers/fake_firmware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  fuzz::HobListInput Input(Data, Size);
  if (!Input.Walkable()) {
    return -1;
  }
  fake::Firmware Firmware;
  if (Input.List() != nullptr) {
    Firmware.InstallConfigurationTable(EFI_HOB_LIST_GUID, Input.List());
  }
  ProcessCapsuleHobs();
  if (!Firmware.Pool.empty()) {
    std::fprintf(stderr, "capsule_hob_list_fuzz: pool leaked\n");
    std::abort();
  }
  return 0;
}
