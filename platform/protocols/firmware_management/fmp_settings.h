// Settings of the board's firmware-management instances and what they observed: every SetImage
// call with its payload bytes, for the report and the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/firmware_services/efi_types.h"

namespace emu {

// A descriptor after an instance's first one: another image the device holds.
struct FmpDescriptorSpec {
  EFI_GUID ImageType{};
  uint8_t ImageIndex = 2;
  uint64_t ImageId = 2;
  uint64_t HardwareInstance = 0;
  uint32_t ImageVersion = 1;
  uint32_t LowestSupportedVersion = 1;
  std::u16string ImageName = u"Firmware";
  std::u16string VersionName = u"1";
};

// An instance that checks each image itself before it writes it, as real update drivers do: the
// image opens with an EFI_FIRMWARE_IMAGE_AUTHENTICATION (monotonic count, then a
// WIN_CERTIFICATE_UEFI_GUID of the PKCS7 certificate type), and the payload after it begins with
// the image's version as a u32, which must not be below LowestSupportedImageVersion.
struct FmpImageCheck {
  // The certificate data a signature check accepts; any well-formed certificate when empty.
  std::vector<uint8_t> CertData;
  uint64_t LastMonotonicCount = 0; // the count of the image written last, before the first boot
};

struct FmpInstanceSpec {
  std::string Name; // what fault rules and the report call it; "fmpN" when not given
  EFI_GUID ImageType{};
  uint8_t ImageIndex = 1;
  uint64_t ImageId = 1;
  uint64_t HardwareInstance = 0;
  uint32_t DescriptorVersion = 3;
  uint32_t ImageVersion = 1;
  std::u16string ImageName = u"Firmware";
  std::u16string VersionName = u"1";
  uint32_t PackageVersion = 1;
  std::u16string PackageName = u"Package";
  uint32_t LowestSupportedVersion = 1;
  std::vector<FmpDescriptorSpec> FurtherDescriptors;
  EFI_STATUS SetImageStatus = EFI_SUCCESS;
  // SetImage's status call by call (the first call takes the first); calls past the list take
  // SetImageStatus.
  std::vector<EFI_STATUS> SetImageStatuses;
  std::optional<FmpImageCheck> Check;
  // When not 0, SetImage erases the image and writes it in blocks of this size, each a call
  // "FMP.WriteFlash" under the fault plan: a power loss there leaves the image half-written.
  uint32_t FlashBlockSize = 0;
  std::u16string AbortReason; // handed back when SetImage fails and the caller asks for one
  uint32_t ProgressCalls = 0; // progress callbacks each SetImage makes, evenly up to 100
  // The device path installed beside the instance: its nodes without the end node, which the
  // platform appends; none when empty.
  std::vector<uint8_t> DevicePath;
  // The "LastUpdateTime" variable under the image type GUID (an EFI_TIME, or any bytes), which
  // the board's firmware keeps for the instance; none when the board has no such variable.
  std::optional<std::vector<uint8_t>> LastUpdateTime;
};

// A protocol installed under a capsule's GUID, which the capsule driver hands such capsules to
// when the platform's capsule-handler list (a configuration table) declares it.
struct CapsuleHandlerSpec {
  EFI_GUID Guid{};
  EFI_STATUS Status = EFI_SUCCESS; // what its ProcessCapsule returns
  bool Declared = true;            // named in the capsule-handler list
};

// The scenario's instances, each installed on a handle of its own before the drivers load.
struct FmpInstanceSet {
  std::vector<FmpInstanceSpec> Instances;
  bool ProgressDisplay = false;  // install the board's progress display too
  bool DevicePathToText = false; // install the platform's device-path-to-text protocol too
  std::vector<CapsuleHandlerSpec> Handlers;
};

// One call of the progress display: a message box or a progress box state.
struct ProgressDisplayCall {
  bool MessageBox = false;
  uint8_t State = 0; // progress box: 1 open, 2 update, 3 close; message box: its kind
  std::u16string Title;
  std::u16string Message;
  uint64_t Percent = 0;
};

// The image one descriptor of an instance holds, as the device keeps it from boot to boot.
struct FmpFlashImage {
  uint8_t ImageIndex = 1;
  uint32_t Version = 1;
  uint64_t LastMonotonicCount = 0;
  std::vector<uint8_t> Image; // the bytes written last (the payload, after any authentication)
  bool HalfWritten = false;   // a write was cut short: Image holds the blocks written
  uint64_t Expected = 0;      // the size the cut-short write was writing
  // The descriptor's LastAttemptVersion and LastAttemptStatus (LAST_ATTEMPT_STATUS_*: 0 success,
  // 1 unsuccessful, 3 incorrect version, 5 authentication error).
  uint32_t LastAttemptVersion = 0;
  uint32_t LastAttemptStatus = 0;
};

struct FmpSetImageCall {
  size_t Instance = 0; // index in FmpInstanceSet
  uint8_t ImageIndex = 0;
  std::vector<uint8_t> Image;
  bool VendorCode = false;                // a vendor-code pointer was given
  bool AbortAsked = false;                // an abort-reason pointer was given
  std::vector<uint64_t> Progress;         // completion values passed to the callback
  std::vector<EFI_STATUS> ProgressStatus; // what the callback returned
  EFI_STATUS Status = EFI_SUCCESS;
  std::string Refusal;  // why the instance's own check refused the image; empty when it did not
  uint64_t Written = 0; // payload bytes written to the device
  bool Returned = true; // false: the boot ended (a power loss) while the call was writing
};

struct CapsuleHandlerCall {
  size_t Handler = 0; // index in FmpInstanceSet::Handlers
  EFI_GUID CapsuleGuid{};
  uint32_t Size = 0;   // the size passed
  uint32_t Copied = 0; // capsule bytes copied: the size, bounded by the buffer the capsule is in
  std::vector<uint8_t> Bytes;
};

struct FmpObservations {
  std::vector<FmpInstanceSpec> Instances;
  std::vector<FmpSetImageCall> Calls;
  // Per instance, per descriptor: the image as the boot left it.
  std::vector<std::vector<FmpFlashImage>> Flash;
  size_t ImageInfoCalls = 0;
  std::vector<ProgressDisplayCall> Display;
  std::vector<CapsuleHandlerSpec> Handlers;
  std::vector<CapsuleHandlerCall> HandlerCalls;
};

} // namespace emu
