// The telemetry HOBs over an arbitrary HOB list: both passes of the entry collection agree on
// the size, the fill pass writes exactly that many bytes into a buffer of exactly that size, and
// no pool block outlives the run.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "board/telemetry/telemetry_entries.h"
#include "common/helpers/hob_list.h"
#include "tests/fuzz/hob_list_input.h"
#include "tests/unit/helpers/fake_firmware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  fuzz::HobListInput Input(Data, Size);
  if (!Input.Walkable()) {
    return 0;
  }
  fake::Firmware Firmware;
  if (Input.List() != nullptr) {
    Firmware.InstallConfigurationTable(EFI_HOB_LIST_GUID, Input.List());
  }
  UINT32 Sized = 0;
  CollectHobEntries(nullptr, &Sized);
  std::vector<uint8_t> Body(Sized);
  BODY_CURSOR Cursor = {Body.data(), Body.size()};
  UINT32 Written = 0;
  CollectHobEntries(&Cursor, &Written);
  if (Written != Sized || Cursor.Room != 0 || !Firmware.Pool.empty()) {
    std::fprintf(stderr, "telemetry_hob_fuzz: sized %u, wrote %u\n", Sized, Written);
    std::abort();
  }
  return 0;
}
