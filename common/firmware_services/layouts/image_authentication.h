// The authentication header that signed firmware images open with: a monotonic count, then a
// certificate of the GUID kind (WIN_CERTIFICATE_UEFI_GUID) whose data is the signature.
#pragma once

#include "common/firmware_services/efi_types.h"

inline constexpr UINT16 WIN_CERT_REVISION_2_0 = 0x0200;
inline constexpr UINT16 WIN_CERT_TYPE_EFI_GUID = 0x0EF1;
// A PKCS7 signature over the image and the monotonic count.
inline constexpr EFI_GUID EFI_CERT_TYPE_PKCS7_GUID = {
    0x4AAFD29D, 0x68DF, 0x49EE, {0x8A, 0xA9, 0x34, 0x7D, 0x37, 0x56, 0x65, 0xA7}};

#pragma pack(push, 1)
struct WIN_CERTIFICATE {
  UINT32 dwLength; // the whole certificate, this header included
  UINT16 wRevision;
  UINT16 wCertificateType;
};
struct WIN_CERTIFICATE_UEFI_GUID {
  WIN_CERTIFICATE Hdr;
  EFI_GUID CertType;
  // CertData follows: dwLength - 24 bytes.
};
struct EFI_FIRMWARE_IMAGE_AUTHENTICATION {
  UINT64 MonotonicCount;
  WIN_CERTIFICATE_UEFI_GUID AuthInfo;
  // The image follows the certificate: at 8 + AuthInfo.Hdr.dwLength.
};
#pragma pack(pop)
static_assert(sizeof(WIN_CERTIFICATE) == 8);
static_assert(sizeof(WIN_CERTIFICATE_UEFI_GUID) == 24);
static_assert(offsetof(EFI_FIRMWARE_IMAGE_AUTHENTICATION, AuthInfo) == 8);
static_assert(sizeof(EFI_FIRMWARE_IMAGE_AUTHENTICATION) == 32);
