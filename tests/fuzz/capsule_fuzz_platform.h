// What the capsule fuzzers' fake platforms share: a boot disk that Boot0001 leads to through a
// hard-drive node, FMP instances of the image type the seeds' payloads name, and the check that
// a pass left no pool behind.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "tests/capsule_unit/fake_capsule_platform.h"

namespace capfuzz {

// The image type of the seeds' payloads (make_corpus.py FMP_IMAGE_TYPE).
inline constexpr EFI_GUID kImageType = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

// The GUID of the capsules a handler takes (make_corpus.py HANDLED_CAPSULE).
inline constexpr EFI_GUID kHandledCapsule = {
    0x0DDBA11A, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

// Disk with a file system, BootOrder = 0001 and Boot0001 naming its partition.
inline EFI_HANDLE AddBootDisk(capfake::Platform& Platform, capfake::Volume& Disk) {
  auto Node = capfake::HardDriveNode(1);
  EFI_HANDLE Handle = Platform.AddDisk(Disk, capfake::PathOf({Node}));
  std::vector<uint8_t> Option(6);
  auto Path = capfake::PathOf({Node});
  capfake::Put16(Option, 4, static_cast<uint16_t>(Path.size()));
  Option.insert(Option.end(), {0, 0});
  Option.insert(Option.end(), Path.begin(), Path.end());
  Platform.SetVariable(u"BootOrder", EFI_GLOBAL_VARIABLE, {1, 0});
  Platform.SetVariable(u"Boot0001", EFI_GLOBAL_VARIABLE, Option);
  return Handle;
}

// Instance I of the fixed image type, with hardware instance I. Mode: 0 a plain descriptor,
// 1 a size query answered with success, 2 no descriptor, 3 a SetImage that fails with an abort
// reason.
inline void AddInstance(capfake::Platform& Platform, capfake::Fmp& Instance, unsigned I,
                        unsigned Mode) {
  Instance.Type = kImageType;
  Instance.HardwareInstance = I;
  Instance.Answer = Mode == 1   ? capfake::Fmp::SizeQuerySucceeds
                    : Mode == 2 ? capfake::Fmp::NoDescriptor
                                : capfake::Fmp::Described;
  if (Mode == 3) {
    Instance.Result = EFI_DEVICE_ERROR;
    Instance.AbortReason = u"flash locked";
  }
  Platform.AddFmp(Instance, capfake::PathOf({{0x01, 0x01, 0x06, 0x00, 0x00, 0x1F}}),
                  u"PciRoot(0x0)");
}

// The declared handler of kHandledCapsule, and a protocol installed under the GUID of the
// seeds' FMP image type that the platform does not declare.
inline void AddHandlers(capfake::Platform& Platform) {
  Platform.InstallCapsuleHandler(kHandledCapsule);
  Platform.InstallCapsuleHandler(kImageType, false);
}

// The pass releases all it holds before a reset, and frees the rest when it returns: only the
// long-lived flash-image name may stay.
inline void ExpectNoPoolLeft(const capfake::Platform& Platform, const char* Fuzzer,
                             const void* LongLived) {
  for (const auto& [Block, Size] : Platform.Pool) {
    if (Block != LongLived) {
      std::fprintf(stderr, "%s: pool of %zu bytes left\n", Fuzzer, Size);
      std::abort();
    }
  }
}

} // namespace capfuzz
