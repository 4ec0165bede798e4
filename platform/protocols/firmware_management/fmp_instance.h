// One firmware-management protocol instance of the emulated board: a single image descriptor
// from its settings, GetImageInfo with the buffer-too-small protocol, and SetImage that records
// the payload, reports progress and returns the configured status.
#pragma once

#include <vector>

#include "common/firmware_services/protocols/firmware_management.h"
#include "platform/protocols/firmware_management/fmp_settings.h"
#include "platform/protocols/protocol_environment.h"

namespace emu {

// Puts a C-style protocol structure in front of a C++ object. Interface hands out the structure
// inside mBinding; a call through it reaches a static member, which uses From to get back to the
// object and its settings. The object must therefore stay at one address for as long as the
// interface is in use, and the FmpObservations it writes to must live as long.
class FmpInstance {
public:
  FmpInstance(ProtocolEnvironment Environment, FmpInstanceSpec Spec, size_t Index,
              FmpObservations& Seen);
  // A copy's mBinding.Self would still point at the source object.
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
  // Position in FmpInstanceSet::Instances, written to each FmpSetImageCall to tell the instances
  // apart.
  size_t mIndex;
  // A reference, not a copy: the board part passes one object to its instances, handlers and
  // display, and reports from it.
  FmpObservations& mSeen;
  // Initialised from mSpec, so it and mVersionName must be declared after it. Descriptors carry
  // pointers to both buffers, so neither may change while a caller can still read one.
  std::u16string mImageName;
  std::u16string mVersionName;
  Binding mBinding{};
};

} // namespace emu
