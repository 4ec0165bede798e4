// An image's authentication and version, read through bounds checked against the image size.
#include "platform/protocols/firmware_management/fmp_image_check.h"

#include <cstring>

#include "common/firmware_services/layouts/image_authentication.h"
#include "platform/machine/text.h"

namespace emu {
namespace {

// Decides whether a firmware image may be written, going from the outer header inwards:
// certificate bounds, certificate kind, certificate bytes, monotonic count, then payload version.
// The first failed step ends the check through Refuse, whose verdict has no payload and version 0.
// Failures up to the count give EFI_SECURITY_VIOLATION and version failures give EFI_ABORTED, a
// difference the SetImage code turns into different last-attempt statuses.
FmpImageVerdict Refuse(EFI_STATUS Status, std::string Why) {
  FmpImageVerdict Verdict;
  Verdict.Status = Status;
  Verdict.Refusal = std::move(Why);
  return Verdict;
}

} // namespace

FmpImageVerdict CheckFmpImage(std::span<const uint8_t> Image, const FmpImageCheck& Check,
                              uint64_t LastMonotonicCount, uint32_t LowestSupportedVersion) {
  EFI_FIRMWARE_IMAGE_AUTHENTICATION Auth{};
  if (Image.size() < sizeof(Auth)) {
    return Refuse(EFI_SECURITY_VIOLATION, "no authentication header");
  }
  std::memcpy(&Auth, Image.data(), sizeof(Auth));
  const WIN_CERTIFICATE& Cert = Auth.AuthInfo.Hdr;
  const size_t CertAt = offsetof(EFI_FIRMWARE_IMAGE_AUTHENTICATION, AuthInfo);
  // dwLength counts the certificate's own header, so the lower bound keeps the CertData length
  // below from wrapping. The size test above does the same for the upper bound.
  if (Cert.dwLength < sizeof(WIN_CERTIFICATE_UEFI_GUID) || Cert.dwLength > Image.size() - CertAt) {
    return Refuse(EFI_SECURITY_VIOLATION,
                  Text("certificate length %u does not fit the image", Cert.dwLength));
  }
  if (Cert.wRevision != WIN_CERT_REVISION_2_0 || Cert.wCertificateType != WIN_CERT_TYPE_EFI_GUID ||
      std::memcmp(&Auth.AuthInfo.CertType, &EFI_CERT_TYPE_PKCS7_GUID, sizeof(EFI_GUID)) != 0) {
    return Refuse(EFI_SECURITY_VIOLATION, "not a PKCS7 certificate of the GUID kind");
  }
  const std::span<const uint8_t> CertData =
      Image.subspan(CertAt + sizeof(WIN_CERTIFICATE_UEFI_GUID),
                    Cert.dwLength - sizeof(WIN_CERTIFICATE_UEFI_GUID));
  // Acceptance is a byte-for-byte match with the configured certificate data; when none is
  // configured, whatever the image carries passes.
  if (!Check.CertData.empty() &&
      (CertData.size() != Check.CertData.size() ||
       std::memcmp(CertData.data(), Check.CertData.data(), CertData.size()) != 0)) {
    return Refuse(EFI_SECURITY_VIOLATION, "signature not accepted");
  }
  // An equal count is refused too: after 5, the next image needs at least 6.
  if (Auth.MonotonicCount <= LastMonotonicCount) {
    return Refuse(EFI_SECURITY_VIOLATION,
                  Text("monotonic count %llu not above %llu",
                       static_cast<unsigned long long>(Auth.MonotonicCount),
                       static_cast<unsigned long long>(LastMonotonicCount)));
  }
  // The version is read from the payload's first four bytes but stays part of the payload.
  const std::span<const uint8_t> Payload = Image.subspan(CertAt + Cert.dwLength);
  if (Payload.size() < sizeof(uint32_t)) {
    return Refuse(EFI_ABORTED, "no version after the authentication header");
  }
  uint32_t Version = 0;
  std::memcpy(&Version, Payload.data(), sizeof(Version));
  if (Version < LowestSupportedVersion) {
    return Refuse(EFI_ABORTED, Text("version %u below the lowest supported version %u", Version,
                                    LowestSupportedVersion));
  }
  FmpImageVerdict Verdict;
  // The span points into the caller's image, so it is valid only as long as those bytes are.
  Verdict.Payload = Payload;
  Verdict.Version = Version;
  Verdict.MonotonicCount = Auth.MonotonicCount;
  return Verdict;
}

} // namespace emu
