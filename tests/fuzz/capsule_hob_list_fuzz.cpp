// The capsule driver's walk for capsule HOBs over an arbitrary HOB list (input as for
// hob_list_fuzz), through delivery of the capsules they announce. Each capsule HOB's base
// address is turned into a place inside the input and its length cut to the input's end, so
// that a read past the length the HOB gives shows as a read past the buffer.
#include <cstdio>
#include <cstdlib>

#include "capsule/capsule_backup.h"
#include "capsule/capsule_hobs.h"
#include "capsule/fmp_instances.h"
#include "capsule/update_pass.h"
#include "common/helpers/hob_walk.h"
#include "tests/capsule_unit/fake_capsule_platform.h"
#include "tests/fuzz/hob_list_input.h"

static void PlaceCapsulesInside(fuzz::HobListInput& Input) {
  HOB_WALK Walk;
  HOB_RECORD Record;
  HobWalkStart(&Walk, Input.List());
  while (HobWalkNext(&Walk, &Record)) {
    if (Record.Type != EFI_HOB_TYPE_UEFI_CAPSULE || Record.Bytes.Size < 24) {
      continue;
    }
    uint8_t* Fields = const_cast<uint8_t*>(Record.Bytes.Data) + 8;
    uint64_t Base, Length;
    std::memcpy(&Base, Fields, 8);
    std::memcpy(&Length, Fields + 8, 8);
    uint64_t Offset = Base % Input.Size();
    uint64_t Left = Input.Size() - Offset;
    Base = reinterpret_cast<uintptr_t>(Input.List()) + Offset;
    Length = Length < Left ? Length : Left;
    std::memcpy(Fields, &Base, 8);
    std::memcpy(Fields + 8, &Length, 8);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  fuzz::HobListInput Input(Data, Size);
  if (!Input.Walkable()) {
    return -1;
  }
  capfake::Platform Platform;
  capfake::Fmp Instance;
  Instance.Type = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
  Platform.AddFmp(Instance);
  if (Input.List() != nullptr) {
    PlaceCapsulesInside(Input);
    Platform.InstallConfigurationTable(EFI_HOB_LIST_GUID, Input.List());
  }
  bool Reset = Platform.RunUntilReset([] { ProcessCapsuleHobs(); });
  if (!Reset && !Platform.Pool.empty()) {
    std::fprintf(stderr, "capsule_hob_list_fuzz: pool leaked\n");
    std::abort();
  }
  capfake::ForgetDriverState(); // a reset ends the boot: the next input starts as at load
  return 0;
}
