// The firmware-management instance's members. Every member enters through the environment (the
// fault plan, the TPL ceiling, refusal after exit boot services).
#include "platform/protocols/firmware_management/fmp_instance.h"

#include <cstring>

#include "common/firmware_services/efi_memory.h"
#include "platform/machine/text.h"

namespace emu {

// Answers firmware-management calls from fixed settings. A static entry point finds its object
// from the protocol pointer and passes Enter, which may end the call with a status of its own;
// then it hands over to ImageInfo or Set, or answers EFI_UNSUPPORTED. ImageInfo and Set leave
// their traces in mSeen, which the creator owns. No call changes the settings, so GetImageInfo
// reports the same version after a successful SetImage as before.
FmpInstance::FmpInstance(ProtocolEnvironment Environment, FmpInstanceSpec Spec, size_t Index,
                         FmpObservations& Seen)
    : mEnvironment(std::move(Environment)), mSpec(std::move(Spec)), mIndex(Index), mSeen(Seen),
      mImageName(mSpec.ImageName), mVersionName(mSpec.VersionName) {
  // Positional, so the order must match the member order of the protocol structure.
  mBinding.Protocol = {GetImageInfo, GetImage,       SetImage,
                       CheckImage,   GetPackageInfo, SetPackageInfo};
  // From reads this pointer back, so it must be set before Interface is handed out.
  mBinding.Self = this;
}

CHAR16* FmpInstance::PoolCopy(const std::u16string& Text) const {
  if (mEnvironment.BootServices == nullptr) {
    return nullptr;
  }
  VOID* Buffer = nullptr;
  // Room for the terminator too: "Firmware" has 8 units and takes (8 + 1) * 2 = 18 bytes; an empty
  // text still takes 2.
  size_t Bytes = (Text.size() + 1) * sizeof(CHAR16);
  if (mEnvironment.BootServices->AllocatePool(EfiBootServicesData, Bytes, &Buffer) != EFI_SUCCESS ||
      Buffer == nullptr) {
    return nullptr;
  }
  std::memcpy(Buffer, Text.c_str(), Bytes);
  return static_cast<CHAR16*>(Buffer);
}

EFI_STATUS FmpInstance::ImageInfo(UINTN* ImageInfoSize, EFI_FIRMWARE_IMAGE_DESCRIPTOR* ImageInfo,
                                  UINT32* DescriptorVersion, UINT8* DescriptorCount,
                                  UINTN* DescriptorSize, UINT32* PackageVersion,
                                  CHAR16** PackageVersionName) {
  // Counts size probes and refused calls as well: a caller that asks for the size and then fetches
  // the descriptor adds 2.
  mSeen.ImageInfoCalls++;
  if (ImageInfoSize == nullptr) {
    mEnvironment.Note("FMP.GetImageInfo", "no size", EFI_INVALID_PARAMETER);
    return EFI_INVALID_PARAMETER;
  }
  // Tested before the other pointers, so a caller may ask for the size with 0 and nulls; only the
  // size is written then.
  if (*ImageInfoSize < sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR)) {
    *ImageInfoSize = sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR);
    return EFI_BUFFER_TOO_SMALL;
  }
  if (ImageInfo == nullptr || DescriptorVersion == nullptr || DescriptorCount == nullptr ||
      DescriptorSize == nullptr || PackageVersion == nullptr) {
    mEnvironment.Note("FMP.GetImageInfo", "a result pointer is null", EFI_INVALID_PARAMETER);
    return EFI_INVALID_PARAMETER;
  }
  EFI_FIRMWARE_IMAGE_DESCRIPTOR D{};
  D.ImageIndex = mSpec.ImageIndex;
  D.ImageTypeId = mSpec.ImageType;
  D.ImageId = mSpec.ImageId;
  // Points into this instance, not into pool: the caller must not free it, and it is valid only
  // while the instance lives. The same holds for VersionName below.
  D.ImageIdName = mImageName.data();
  D.Version = mSpec.ImageVersion;
  D.VersionName = mVersionName.data();
  D.LowestSupportedImageVersion = 1;
  D.HardwareInstance = mSpec.HardwareInstance;
  std::memcpy(ImageInfo, &D, sizeof(D));
  *ImageInfoSize = sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR);
  *DescriptorVersion = mSpec.DescriptorVersion;
  *DescriptorCount = 1;
  *DescriptorSize = sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR);
  *PackageVersion = mSpec.PackageVersion;
  // Unlike the descriptor's names, this is a pool copy the caller owns. If the copy fails, the
  // pointer becomes null and the call still succeeds.
  if (PackageVersionName != nullptr) {
    *PackageVersionName = PoolCopy(mSpec.PackageName);
  }
  return EFI_SUCCESS;
}

EFI_STATUS FmpInstance::Set(UINT8 ImageIndex, const VOID* Image, UINTN ImageSize,
                            const VOID* VendorCode,
                            EFI_FIRMWARE_MANAGEMENT_UPDATE_IMAGE_PROGRESS Progress,
                            CHAR16** AbortReason) {
  // Filled before the checks so that a refused call is recorded too.
  FmpSetImageCall Call;
  Call.Instance = mIndex;
  Call.ImageIndex = ImageIndex;
  Call.VendorCode = VendorCode != nullptr;
  Call.AbortAsked = AbortReason != nullptr;
  std::span<const uint8_t> Known = mEnvironment.BufferAt(Image);
  // An empty span counts as an unknown extent and skips the size test. With 4096 known bytes, an
  // ImageSize of 5000 is refused and 4096 passes.
  if (Image == nullptr || (!Known.empty() && Known.size() < ImageSize) ||
      ImageIndex != mSpec.ImageIndex) {
    Call.Status = EFI_INVALID_PARAMETER;
    mEnvironment.Note("FMP.SetImage",
                      Text("instance %zu: image index %u, %zu bytes: refused", mIndex, ImageIndex,
                           static_cast<size_t>(ImageSize)),
                      Call.Status);
    mSeen.Calls.push_back(std::move(Call));
    return EFI_INVALID_PARAMETER;
  }
  const auto* Bytes = static_cast<const uint8_t*>(Image);
  // Copied before the callbacks run, so the record holds the payload as it was passed. A size of 0
  // gives an empty payload and is not refused.
  Call.Image.assign(Bytes, Bytes + ImageSize);
  // With ProgressCalls at 0 the body is not entered, so the division below has no zero divisor.
  for (uint32_t I = 1; Progress != nullptr && I <= mSpec.ProgressCalls; I++) {
    // Counting from 1 makes the last value 100: three calls give 33, 66 and 100.
    UINTN Completion = I * 100 / mSpec.ProgressCalls;
    EFI_STATUS Returned = EFI_SUCCESS;
    mEnvironment.Call(reinterpret_cast<const void*>(Progress),
                      [&] { Returned = Progress(Completion); });
    Call.Progress.push_back(Completion);
    // Recorded only: an error from the callback neither stops the loop nor changes the result.
    Call.ProgressStatus.push_back(Returned);
  }
  Call.Status = mSpec.SetImageStatus;
  // A warning status is no error here. Unless all three conditions hold, *AbortReason keeps what
  // the caller put there.
  if (EFI_ERROR(Call.Status) && AbortReason != nullptr && !mSpec.AbortReason.empty()) {
    *AbortReason = PoolCopy(mSpec.AbortReason);
  }
  mEnvironment.Note("FMP.SetImage",
                    Text("instance %zu: image index %u, %zu bytes", mIndex, ImageIndex,
                         static_cast<size_t>(ImageSize)),
                    Call.Status);
  mSeen.Calls.push_back(std::move(Call));
  return mSpec.SetImageStatus;
}

EFI_STATUS EFIAPI FmpInstance::GetImageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This,
                                            UINTN* ImageInfoSize,
                                            EFI_FIRMWARE_IMAGE_DESCRIPTOR* ImageInfo,
                                            UINT32* DescriptorVersion, UINT8* DescriptorCount,
                                            UINTN* DescriptorSize, UINT32* PackageVersion,
                                            CHAR16** PackageVersionName) {
  FmpInstance& Self = From(This);
  if (auto Status = Self.mEnvironment.Enter("FMP.GetImageInfo")) {
    return *Status;
  }
  return Self.ImageInfo(ImageInfoSize, ImageInfo, DescriptorVersion, DescriptorCount,
                        DescriptorSize, PackageVersion, PackageVersionName);
}

EFI_STATUS EFIAPI FmpInstance::SetImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This, UINT8 ImageIndex,
                                        const VOID* Image, UINTN ImageSize, const VOID* VendorCode,
                                        EFI_FIRMWARE_MANAGEMENT_UPDATE_IMAGE_PROGRESS Progress,
                                        CHAR16** AbortReason) {
  FmpInstance& Self = From(This);
  // A call ended here does not reach Set, so it adds no entry to mSeen.Calls.
  if (auto Status = Self.mEnvironment.Enter("FMP.SetImage")) {
    return *Status;
  }
  return Self.Set(ImageIndex, Image, ImageSize, VendorCode, Progress, AbortReason);
}

// The members the board's devices do not offer: reading images back, checks and package info.
EFI_STATUS EFIAPI FmpInstance::GetImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This, UINT8, VOID*,
                                        UINTN*) {
  if (auto Status = From(This).mEnvironment.Enter("FMP.GetImage")) {
    return *Status;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FmpInstance::CheckImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This, UINT8,
                                          const VOID*, UINTN, UINT32*) {
  if (auto Status = From(This).mEnvironment.Enter("FMP.CheckImage")) {
    return *Status;
  }
  // The updatable result is not written, so the caller must go by the status.
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FmpInstance::GetPackageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This, UINT32*,
                                              CHAR16**, UINT32*, UINT64*, UINT64*) {
  if (auto Status = From(This).mEnvironment.Enter("FMP.GetPackageInfo")) {
    return *Status;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FmpInstance::SetPackageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This, const VOID*,
                                              UINTN, const VOID*, UINT32, const CHAR16*) {
  if (auto Status = From(This).mEnvironment.Enter("FMP.SetPackageInfo")) {
    return *Status;
  }
  return EFI_UNSUPPORTED;
}

} // namespace emu
