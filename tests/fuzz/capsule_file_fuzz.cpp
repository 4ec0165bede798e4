// A capsule file's bytes into delivery: unwrapping, the layout checks, embedded drivers, the
// payloads and their records, on the capsule unit tests' fake platform. The input lies in a
// heap buffer of exactly its size, so a read past it shows. The first byte picks options:
//   bit 0  a backup is wanted (the boot disk receives it)
//   bit 1  the progress display is installed
//   bits 2-3  how many FMP instances of the fixed image type there are (0 to 3)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "capsule/capsule_backup.h"
#include "capsule/fmp_instances.h"
#include "capsule/process_capsule.h"
#include "capsule/update_pass.h"
#include "common/firmware_services/efi_runtime_services.h"
#include "tests/capsule_unit/fake_capsule_platform.h"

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
  auto Node = capfake::HardDriveNode(1);
  Platform.AddDisk(Disk, capfake::PathOf({Node}));
  std::vector<uint8_t> Option(6);
  capfake::Put16(Option, 4, static_cast<uint16_t>(Node.size() + 4));
  Option.insert(Option.end(), {0, 0});
  auto Path = capfake::PathOf({Node});
  Option.insert(Option.end(), Path.begin(), Path.end());
  Platform.SetVariable(u"BootOrder", EFI_GLOBAL_VARIABLE, {1, 0});
  Platform.SetVariable(u"Boot0001", EFI_GLOBAL_VARIABLE, Option);
  capfake::Fmp Instances[3];
  for (unsigned I = 0; I < ((Flags >> 2) & 3u); I++) {
    // the type that the seeds' payloads name
    Instances[I].Type = {
        0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
    Instances[I].HardwareInstance = I;
    Platform.AddFmp(Instances[I], capfake::PathOf({{0x01, 0x01, 0x06, 0x00, 0x00, 0x1F}}),
                    u"PciRoot(0x0)");
  }
  if (Flags & 2) {
    Platform.InstallProgressDisplay();
  }
  Platform.InstallPathToText();
  mBackupWanted = (Flags & 1) != 0;
  const uint8_t* Bytes = Capsule.get();
  bool Reset = Platform.RunUntilReset([&] {
    ProcessCapsule(reinterpret_cast<const EFI_CAPSULE_HEADER*>(Bytes), Length, u"fuzz.cap",
                   nullptr);
  });
  if (!Reset && !Platform.Pool.empty()) {
    std::fprintf(stderr, "capsule_file_fuzz: pool leaked\n");
    std::abort();
  }
  capfake::ForgetDriverState(); // a reset ends the boot: the next input starts as at load
  return 0;
}
