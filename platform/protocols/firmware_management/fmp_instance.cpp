// The firmware-management instance's members. Every member enters through the environment (the
// fault plan, the TPL ceiling, refusal after exit boot services).
#include "platform/protocols/firmware_management/fmp_instance.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/firmware_services/efi_memory.h"
#include "platform/machine/text.h"
#include "platform/protocols/firmware_management/fmp_image_check.h"

namespace emu {

// Emulates one updatable device behind the firmware-management protocol. The static protocol
// members find their instance from the interface pointer, pass the environment's entry check and
// then hand over to ImageInfo or Set. Set records the call, runs the progress callbacks, picks the
// configured status, checks the image if a check is configured and writes it through WriteFlash.
// The flash state belongs to the caller and outlives the instance, so ImageInfo reports what
// earlier writes left; the observations are shared by reference as well.
FmpInstance::FmpInstance(ProtocolEnvironment Environment, FmpInstanceSpec Spec, size_t Index,
                         FmpObservations& Seen, std::vector<FmpFlashImage>& Flash)
    : mEnvironment(std::move(Environment)), mSpec(std::move(Spec)), mIndex(Index), mSeen(Seen),
      mFlash(Flash) {
  mBinding.Protocol = {GetImageInfo, GetImage,       SetImage,
                       CheckImage,   GetPackageInfo, SetPackageInfo};
  mBinding.Self = this;
  // Flash carried over from an earlier boot is kept when it has one entry per descriptor. Any
  // other size, such as the empty vector of a first boot, is filled from the spec, which discards
  // what was there.
  if (mFlash.size() != Descriptors()) {
    mFlash.assign(Descriptors(), {});
    mFlash[0].ImageIndex = mSpec.ImageIndex;
    mFlash[0].Version = mSpec.ImageVersion;
    mFlash[0].LastMonotonicCount = mSpec.Check ? mSpec.Check->LastMonotonicCount : 0;
    for (size_t I = 0; I < mSpec.FurtherDescriptors.size(); I++) {
      mFlash[I + 1].ImageIndex = mSpec.FurtherDescriptors[I].ImageIndex;
      mFlash[I + 1].Version = mSpec.FurtherDescriptors[I].ImageVersion;
      // The check has a single starting count, so all images begin with it; after that each image
      // advances its own.
      mFlash[I + 1].LastMonotonicCount = mFlash[0].LastMonotonicCount;
    }
  }
  // Position 0 is the main image and position I + 1 the further descriptor I, the same order as in
  // mFlash and mVersionNames.
  mImageNames.push_back(mSpec.ImageName);
  for (const FmpDescriptorSpec& D : mSpec.FurtherDescriptors) {
    mImageNames.push_back(D.ImageName);
  }
  mVersionNames.resize(Descriptors());
}

// Combines the fixed identity from the spec with the changing state from the flash. The two name
// pointers lead into strings this instance owns, so they do not outlive it, and a later call for
// the same position rewrites the version name.
EFI_FIRMWARE_IMAGE_DESCRIPTOR FmpInstance::Descriptor(size_t Position) {
  EFI_FIRMWARE_IMAGE_DESCRIPTOR D{};
  const FmpFlashImage& Flash = mFlash[Position];
  std::u16string SpecVersionName = mSpec.VersionName;
  uint32_t SpecVersion = mSpec.ImageVersion;
  if (Position == 0) {
    D.ImageTypeId = mSpec.ImageType;
    D.ImageId = mSpec.ImageId;
    D.LowestSupportedImageVersion = mSpec.LowestSupportedVersion;
    D.HardwareInstance = mSpec.HardwareInstance;
  } else {
    const FmpDescriptorSpec& Further = mSpec.FurtherDescriptors[Position - 1];
    D.ImageTypeId = Further.ImageType;
    D.ImageId = Further.ImageId;
    D.LowestSupportedImageVersion = Further.LowestSupportedVersion;
    D.HardwareInstance = Further.HardwareInstance;
    SpecVersionName = Further.VersionName;
    SpecVersion = Further.ImageVersion;
  }
  D.ImageIndex = Flash.ImageIndex;
  // A half-written image has no version the device could read back.
  D.Version = Flash.HalfWritten ? 0 : Flash.Version;
  std::u16string& VersionName = mVersionNames[Position];
  if (Flash.HalfWritten) {
    VersionName = u"half-written";
  } else if (Flash.Version == SpecVersion) {
    // The configured name fits only the configured version. With version 3 named "3.0", the name
    // reads "3.0" until version 4 is written and then "4".
    VersionName = SpecVersionName;
  } else {
    const std::string Digits = std::to_string(Flash.Version);
    VersionName.assign(Digits.begin(), Digits.end());
  }
  D.ImageIdName = mImageNames[Position].data();
  D.VersionName = VersionName.data();
  // For a half-written image this is the number of bytes programmed so far.
  D.Size = Flash.Image.size();
  D.LastAttemptVersion = Flash.LastAttemptVersion;
  D.LastAttemptStatus = Flash.LastAttemptStatus;
  return D;
}

// Returns null when there are no boot services or no pool; the callers pass that null on as the
// string and keep their own status.
CHAR16* FmpInstance::PoolCopy(const std::u16string& Text) const {
  if (mEnvironment.BootServices == nullptr) {
    return nullptr;
  }
  VOID* Buffer = nullptr;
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
  mSeen.ImageInfoCalls++;
  // The size pointer is tested alone first, because the size query below must work with the other
  // pointers null.
  if (ImageInfoSize == nullptr) {
    mEnvironment.Note("FMP.GetImageInfo", "no size", EFI_INVALID_PARAMETER);
    return EFI_INVALID_PARAMETER;
  }
  const size_t Needed = Descriptors() * sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR);
  // Callers usually ask with size 0, learn the needed size here and call again with a buffer that
  // large.
  if (*ImageInfoSize < Needed) {
    *ImageInfoSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (ImageInfo == nullptr || DescriptorVersion == nullptr || DescriptorCount == nullptr ||
      DescriptorSize == nullptr || PackageVersion == nullptr) {
    mEnvironment.Note("FMP.GetImageInfo", "a result pointer is null", EFI_INVALID_PARAMETER);
    return EFI_INVALID_PARAMETER;
  }
  for (size_t I = 0; I < Descriptors(); I++) {
    const EFI_FIRMWARE_IMAGE_DESCRIPTOR D = Descriptor(I);
    // Descriptors lie back to back at this structure's size, which is also what DescriptorSize
    // reports for stepping through them.
    std::memcpy(reinterpret_cast<uint8_t*>(ImageInfo) + I * sizeof(D), &D, sizeof(D));
  }
  *ImageInfoSize = Needed;
  *DescriptorVersion = mSpec.DescriptorVersion;
  *DescriptorCount = static_cast<UINT8>(Descriptors());
  *DescriptorSize = sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR);
  *PackageVersion = mSpec.PackageVersion;
  // The package name is optional, so a null pointer here is no error.
  if (PackageVersionName != nullptr) {
    *PackageVersionName = PoolCopy(mSpec.PackageName);
  }
  return EFI_SUCCESS;
}

// Replaces the image's content and, only once all of it is in place, its version and monotonic
// count. Call.Written is kept up to date along the way, so an interrupted write still shows how
// far it came.
EFI_STATUS FmpInstance::WriteFlash(FmpFlashImage& Flash, std::span<const uint8_t> Payload,
                                   uint32_t Version, uint64_t MonotonicCount,
                                   FmpSetImageCall& Call) {
  // Block size 0 means writing in one step with no point of failure; in the loop below it would
  // never advance.
  if (mSpec.FlashBlockSize == 0) {
    Flash.Image.assign(Payload.begin(), Payload.end());
    Call.Written = Payload.size();
  } else {
    // Erase, then program block by block: a loss between two blocks leaves what was written.
    Flash.Image.clear();
    // Set before the first block and cleared after the last, so leaving in between keeps the image
    // marked, with Expected telling the full size.
    Flash.HalfWritten = true;
    Flash.Expected = Payload.size();
    for (size_t At = 0; At < Payload.size(); At += mSpec.FlashBlockSize) {
      // The last block may be short: 10000 bytes in blocks of 4096 go out as 4096, 4096 and 1808.
      const size_t Block = std::min<size_t>(mSpec.FlashBlockSize, Payload.size() - At);
      // Each block is a separate point where the fault plan can strike, aimed by instance name and
      // image index. A failure at the third 4096-byte block leaves 8192 bytes in the flash and the
      // old version number.
      if (auto Failed = mEnvironment.EnterAimed("FMP.WriteFlash", mSpec.Name,
                                                std::to_string(Flash.ImageIndex))) {
        mEnvironment.Note(
            "FMP.WriteFlash",
            Text("%s: block at %zu of %zu bytes", mSpec.Name.c_str(), At, Payload.size()), *Failed);
        return *Failed;
      }
      Flash.Image.insert(Flash.Image.end(), Payload.begin() + At, Payload.begin() + At + Block);
      Call.Written += Block;
    }
    Flash.HalfWritten = false;
    Flash.Expected = 0;
  }
  Flash.Version = Version;
  // Never moves backwards. Without a configured check the count passed in is 0, which leaves the
  // stored one alone.
  Flash.LastMonotonicCount = std::max(Flash.LastMonotonicCount, MonotonicCount);
  return EFI_SUCCESS;
}

EFI_STATUS FmpInstance::Set(UINT8 ImageIndex, const VOID* Image, UINTN ImageSize,
                            const VOID* VendorCode,
                            EFI_FIRMWARE_MANAGEMENT_UPDATE_IMAGE_PROGRESS Progress,
                            CHAR16** AbortReason) {
  FmpSetImageCall Call;
  Call.Instance = mIndex;
  Call.ImageIndex = ImageIndex;
  Call.VendorCode = VendorCode != nullptr;
  Call.AbortAsked = AbortReason != nullptr;
  // Counted before the arguments are tested, so a call refused for its arguments also uses up an
  // entry of SetImageStatuses.
  const size_t CallNumber = mSetImageCalls++;
  FmpFlashImage* Flash = nullptr;
  for (FmpFlashImage& Held : mFlash) {
    // If two descriptors share an image index, the first one is taken.
    if (Held.ImageIndex == ImageIndex && Flash == nullptr) {
      Flash = &Held;
    }
  }
  std::span<const uint8_t> Known = mEnvironment.BufferAt(Image);
  // The size can be tested only for a buffer the firmware knows; for an unknown one the caller's
  // size is taken as given.
  if (Image == nullptr || (!Known.empty() && Known.size() < ImageSize) || Flash == nullptr) {
    Call.Status = EFI_INVALID_PARAMETER;
    mEnvironment.Note("FMP.SetImage",
                      Text("instance %zu: image index %u, %zu bytes: refused", mIndex, ImageIndex,
                           static_cast<size_t>(ImageSize)),
                      Call.Status);
    // The refused call is recorded without image bytes, and the flash and its last-attempt fields
    // stay untouched.
    mSeen.Calls.push_back(std::move(Call));
    return EFI_INVALID_PARAMETER;
  }
  const auto* Bytes = static_cast<const uint8_t*>(Image);
  // Copied before the progress callbacks run, so the check and the write use the bytes as they
  // were on entry.
  Call.Image.assign(Bytes, Bytes + ImageSize);
  for (uint32_t I = 1; Progress != nullptr && I <= mSpec.ProgressCalls; I++) {
    // Three progress calls report 33, 66 and 100. With ProgressCalls at 0 the loop body, and so
    // this division, is never reached.
    UINTN Completion = I * 100 / mSpec.ProgressCalls;
    EFI_STATUS Returned = EFI_SUCCESS;
    // The callback is driver code, so it runs through the environment. Its status is recorded but
    // does not stop the update, and all progress comes before the outcome is decided.
    mEnvironment.Call(reinterpret_cast<const void*>(Progress),
                      [&] { Returned = Progress(Completion); });
    Call.Progress.push_back(Completion);
    Call.ProgressStatus.push_back(Returned);
  }
  // The listed statuses serve the first calls in order: with two entries, the third call and later
  // ones get SetImageStatus.
  Call.Status = CallNumber < mSpec.SetImageStatuses.size() ? mSpec.SetImageStatuses[CallNumber]
                                                           : mSpec.SetImageStatus;
  std::u16string Reason = mSpec.AbortReason;
  size_t PayloadAt = 0;
  // Without a check nothing reads a version from the image, so a successful write keeps the
  // present number.
  uint32_t Version = Flash->Version;
  uint64_t Count = 0;
  // A configured failure comes first: the image is then not checked at all.
  if (!EFI_ERROR(Call.Status) && mSpec.Check) {
    const size_t Position = static_cast<size_t>(Flash - mFlash.data());
    const uint32_t Lowest = Position == 0
                                ? mSpec.LowestSupportedVersion
                                : mSpec.FurtherDescriptors[Position - 1].LowestSupportedVersion;
    const FmpImageVerdict Verdict =
        CheckFmpImage(Call.Image, *mSpec.Check, Flash->LastMonotonicCount, Lowest);
    Call.Status = Verdict.Status;
    Call.Refusal = Verdict.Refusal;
    // The verdict's text replaces the configured abort reason. For an accepted image it is empty,
    // so a failure in the write that follows reports no reason.
    Reason.assign(Verdict.Refusal.begin(), Verdict.Refusal.end());
    PayloadAt = static_cast<size_t>(Verdict.Payload.data() - Call.Image.data());
    Version = Verdict.Version;
    Count = Verdict.MonotonicCount;
    Flash->LastAttemptVersion = Verdict.Version;
    // The 3 also lands here for an accepted image, but is overwritten before the write starts.
    Flash->LastAttemptStatus = Verdict.Status == EFI_SECURITY_VIOLATION ? 5 : 3;
  }
  // Recorded before the write, so that a power loss during it still shows the call and what it
  // had written.
  mSeen.Calls.push_back(std::move(Call));
  // Call has been moved from, so everything from here on goes through the recorded entry. The
  // reference holds only while no further call is added to the vector.
  FmpSetImageCall& Live = mSeen.Calls.back();
  if (!EFI_ERROR(Live.Status)) {
    // Without a check PayloadAt is 0 and the whole image is written; with one, the authentication
    // header is left out.
    const std::span<const uint8_t> Payload =
        std::span<const uint8_t>(Live.Image).subspan(std::min(PayloadAt, Live.Image.size()));
    // Unsuccessful until the write has ended: a power loss during it leaves it so.
    Flash->LastAttemptVersion = Version;
    Flash->LastAttemptStatus = 1;
    // Stays false in the record if control never comes back from the write.
    Live.Returned = false;
    Live.Status = WriteFlash(*Flash, Payload, Version, Count, Live);
    Live.Returned = true;
    Flash->LastAttemptStatus = EFI_ERROR(Live.Status) ? 1 : 0;
  } else if (Live.Refusal.empty()) {
    Flash->LastAttemptStatus = 1; // the configured failure
  }
  // The caller's pointer is written only on failure with a reason to give; otherwise it keeps its
  // old value.
  if (EFI_ERROR(Live.Status) && AbortReason != nullptr && !Reason.empty()) {
    *AbortReason = PoolCopy(Reason);
  }
  mEnvironment.Note("FMP.SetImage",
                    Text("instance %zu: image index %u, %zu bytes", mIndex, ImageIndex,
                         static_cast<size_t>(ImageSize)),
                    Live.Status);
  return Live.Status;
}

EFI_STATUS EFIAPI FmpInstance::GetImageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This,
                                            UINTN* ImageInfoSize,
                                            EFI_FIRMWARE_IMAGE_DESCRIPTOR* ImageInfo,
                                            UINT32* DescriptorVersion, UINT8* DescriptorCount,
                                            UINTN* DescriptorSize, UINT32* PackageVersion,
                                            CHAR16** PackageVersionName) {
  FmpInstance& Self = From(This);
  // A status from the entry check ends the call before ImageInfo counts it.
  if (auto Status = Self.mEnvironment.EnterAimed("FMP.GetImageInfo", Self.mSpec.Name, {})) {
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
  // The image index is part of the aim, so a fault can be directed at one image of the instance. A
  // call stopped here leaves no record and uses up no configured status.
  if (auto Status = Self.mEnvironment.EnterAimed("FMP.SetImage", Self.mSpec.Name,
                                                 std::to_string(ImageIndex))) {
    return *Status;
  }
  return Self.Set(ImageIndex, Image, ImageSize, VendorCode, Progress, AbortReason);
}

// The members the board's devices do not offer: reading images back, checks and package info.
EFI_STATUS EFIAPI FmpInstance::GetImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This, UINT8, VOID*,
                                        UINTN*) {
  // Entering first lets the environment's own status take precedence over EFI_UNSUPPORTED.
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
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FmpInstance::GetPackageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This, UINT32*,
                                              CHAR16**, UINT32*, UINT64*, UINT64*) {
  if (auto Status = From(This).mEnvironment.Enter("FMP.GetPackageInfo")) {
    return *Status;
  }
  // The result pointers are not written, so the caller's variables keep their values.
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI FmpInstance::SetPackageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This, const VOID*,
                                              UINTN, const VOID*, UINT32, const CHAR16*) {
  if (auto Status = From(This).mEnvironment.Enter("FMP.SetPackageInfo")) {
    return *Status;
  }
  // Nothing is stored: GetImageInfo goes on reporting the package version and name from the spec.
  return EFI_UNSUPPORTED;
}

} // namespace emu
