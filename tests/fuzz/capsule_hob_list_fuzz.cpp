// The capsule driver's whole update pass over an arbitrary HOB list (input as for
// hob_list_fuzz): the capsule HOBs through delivery, records, the backup saved on the boot disk
// and its replay. Each capsule HOB's base address is turned into a place inside the input and
// its length cut to the input's end, so that a read past the length the HOB gives shows as a
// read past the buffer. Bits 4-7 of the first byte (those hob_list_input.h leaves to targets):
//   bits 4-5  how the FMP instance answers (capsule_fuzz_platform.h AddInstance)
//   bit 6     the boot disk's Delete fails, as on a medium that only warns
//   bit 7     the cold reset returns
#include "capsule/disk_capsules.h"
#include "capsule/update_pass.h"
#include "common/helpers/hob_walk.h"
#include "tests/fuzz/capsule_fuzz_platform.h"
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
  const uint8_t Flags = Size != 0 ? Data[0] : 0;
  capfake::Platform Platform;
  capfake::Volume Disk;
  capfuzz::AddBootDisk(Platform, Disk);
  Disk.DeleteFails = (Flags & 0x40) != 0;
  capfake::Fmp Instance;
  capfuzz::AddInstance(Platform, Instance, 0, (Flags >> 4) & 3u);
  capfuzz::AddHandlers(Platform);
  if (Input.List() != nullptr) {
    PlaceCapsulesInside(Input);
    Platform.InstallConfigurationTable(EFI_HOB_LIST_GUID, Input.List());
  }
  if ((Flags & 0x80) != 0) {
    OnDriversConnected(nullptr, nullptr); // the fake's reset returns outside RunUntilReset
  } else {
    Platform.RunUntilReset([] { OnDriversConnected(nullptr, nullptr); });
  }
  capfuzz::ExpectNoPoolLeft(Platform, "capsule_hob_list_fuzz", mFlashImageName);
  capfake::ForgetDriverState(); // a reset ends the boot: the next input starts as at load
  return 0;
}
