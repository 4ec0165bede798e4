// A capsule's bytes into delivery: unwrapping, the layout checks, embedded drivers, the payloads
// and their records, on the capsule unit tests' fake platform. The input lies in a heap buffer
// of exactly its size, so a read past it shows. The first byte picks options:
//   bit 0     a backup is wanted (the boot disk receives it)
//   bit 1     the progress display is installed
//   bits 2-3  how many FMP instances of the fixed image type there are (0 to 3)
//   bit 4     the last instance's SetImage fails with an abort reason
//   bit 5     the bytes are the backup file instead, and a whole pass runs: the backup is loaded,
//             deleted and replayed, CapsuleMax set
//   bit 6     the boot disk's Delete fails, as on a medium that only warns
//   bit 7     the cold reset returns
#include <cstring>
#include <memory>

#include "capsule/disk_capsules.h"
#include "capsule/process_capsule.h"
#include "capsule/update_pass.h"
#include "tests/fuzz/capsule_fuzz_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) {
    return -1;
  }
  const uint8_t Flags = Data[0];
  const size_t Length = Size - 1;
  std::unique_ptr<uint8_t[]> Capsule(new uint8_t[Length ? Length : 1]);
  std::memcpy(Capsule.get(), Data + 1, Length);

  capfake::Platform Platform;
  capfake::Volume Disk;
  capfuzz::AddBootDisk(Platform, Disk);
  Disk.DeleteFails = (Flags & 0x40) != 0;
  capfake::Fmp Instances[3];
  const unsigned Count = (Flags >> 2) & 3u;
  for (unsigned I = 0; I < Count; I++) {
    capfuzz::AddInstance(Platform, Instances[I], I, I + 1 == Count && (Flags & 0x10) ? 3 : 0);
  }
  if (Flags & 2) {
    Platform.InstallProgressDisplay();
  }
  Platform.InstallPathToText();
  capfuzz::AddHandlers(Platform);
  fake::HobList Hobs; // an empty list: the backup is looked at only when there is one
  std::function<void()> Pass;
  const uint8_t* Bytes = Capsule.get();
  if (Flags & 0x20) {
    Disk.AddFile(u"CapUptBkTemp", {Bytes, Bytes + Length});
    Platform.UseHobs(Hobs);
    Pass = [] { OnDriversConnected(nullptr, nullptr); };
  } else {
    mBackupWanted = (Flags & 1) != 0;
    Pass = [&] {
      ProcessCapsule(reinterpret_cast<const EFI_CAPSULE_HEADER*>(Bytes), Length, u"fuzz.cap",
                     nullptr);
      ReleasePassBeforeReset(); // the pass's own clean-up when no reset ended it
    };
  }
  if (Flags & 0x80) {
    Pass(); // the fake's reset returns outside RunUntilReset
  } else {
    Platform.RunUntilReset(Pass);
  }
  capfuzz::ExpectNoPoolLeft(Platform, "capsule_file_fuzz", nullptr);
  capfake::ForgetDriverState(); // a reset ends the boot: the next input starts as at load
  return 0;
}
