// One firmware-management protocol instance of the emulated board: its image descriptors from
// the settings, GetImageInfo with the buffer-too-small protocol, and SetImage that records the
// payload, reports progress, checks the image when the instance guards its device, returns the
// configured status and writes the image to the device, block by block when so set.
#pragma once

#include <span>
#include <vector>

#include "common/firmware_services/protocols/firmware_management.h"
#include "platform/protocols/firmware_management/fmp_settings.h"
#include "platform/protocols/protocol_environment.h"

namespace emu {

class FmpInstance {
public:
  // Flash holds the image of each descriptor, kept by the board from boot to boot.
  FmpInstance(ProtocolEnvironment Environment, FmpInstanceSpec Spec, size_t Index,
              FmpObservations& Seen, std::vector<FmpFlashImage>& Flash);
  FmpInstance(const FmpInstance&) = delete;
  FmpInstance& operator=(const FmpInstance&) = delete;

  EFI_FIRMWARE_MANAGEMENT_PROTOCOL* Interface() { return &mBinding.Protocol; }

private:
  // Protocol must stay the first member: its address is then also the address of the Binding,
  // which From relies on.
  struct Binding {
    EFI_FIRMWARE_MANAGEMENT_PROTOCOL Protocol;
    FmpInstance* Self;
  };
  // This must be the pointer Interface returned; a copy of the protocol structure has no Self
  // behind it.
  static FmpInstance& From(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This) {
    return *reinterpret_cast<Binding*>(This)->Self;
  }
  // A copy of Text in boot-services pool, which the caller frees; null when pool runs out.
  CHAR16* PoolCopy(const std::u16string& Text) const;

  EFI_STATUS ImageInfo(UINTN* ImageInfoSize, EFI_FIRMWARE_IMAGE_DESCRIPTOR* ImageInfo,
                       UINT32* DescriptorVersion, UINT8* DescriptorCount, UINTN* DescriptorSize,
                       UINT32* PackageVersion, CHAR16** PackageVersionName);
  // The descriptor at Position (0: the instance's own keys, then the further ones).
  EFI_FIRMWARE_IMAGE_DESCRIPTOR Descriptor(size_t Position);
  size_t Descriptors() const { return 1 + mSpec.FurtherDescriptors.size(); }
  // Writes the payload into the device's image: at once, or block by block under the fault plan.
  EFI_STATUS WriteFlash(FmpFlashImage& Flash, std::span<const uint8_t> Payload, uint32_t Version,
                        uint64_t MonotonicCount, FmpSetImageCall& Call);
  EFI_STATUS Set(UINT8 ImageIndex, const VOID* Image, UINTN ImageSize, const VOID* VendorCode,
                 EFI_FIRMWARE_MANAGEMENT_UPDATE_IMAGE_PROGRESS Progress, CHAR16** AbortReason);

  static EFI_STATUS EFIAPI GetImageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This,
                                        UINTN* ImageInfoSize,
                                        EFI_FIRMWARE_IMAGE_DESCRIPTOR* ImageInfo,
                                        UINT32* DescriptorVersion, UINT8* DescriptorCount,
                                        UINTN* DescriptorSize, UINT32* PackageVersion,
                                        CHAR16** PackageVersionName);
  static EFI_STATUS EFIAPI GetImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This, UINT8 ImageIndex,
                                    VOID* Image, UINTN* ImageSize);
  static EFI_STATUS EFIAPI SetImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This, UINT8 ImageIndex,
                                    const VOID* Image, UINTN ImageSize, const VOID* VendorCode,
                                    EFI_FIRMWARE_MANAGEMENT_UPDATE_IMAGE_PROGRESS Progress,
                                    CHAR16** AbortReason);
  static EFI_STATUS EFIAPI CheckImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This, UINT8 ImageIndex,
                                      const VOID* Image, UINTN ImageSize, UINT32* ImageUpdatable);
  static EFI_STATUS EFIAPI GetPackageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This,
                                          UINT32* PackageVersion, CHAR16** PackageVersionName,
                                          UINT32* PackageVersionNameMaxLen,
                                          UINT64* AttributesSupported, UINT64* AttributesSetting);
  static EFI_STATUS EFIAPI SetPackageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This, const VOID* Image,
                                          UINTN ImageSize, const VOID* VendorCode,
                                          UINT32 PackageVersion, const CHAR16* PackageVersionName);

  ProtocolEnvironment mEnvironment;
  FmpInstanceSpec mSpec;
  size_t mIndex;
  FmpObservations& mSeen;
  std::vector<FmpFlashImage>& mFlash;
  size_t mSetImageCalls = 0;
  // The names the descriptors point at, which stay put while the instance lives.
  std::vector<std::u16string> mImageNames;
  std::vector<std::u16string> mVersionNames;
  Binding mBinding{};
};

} // namespace emu
