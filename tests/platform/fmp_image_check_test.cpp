// The image check of an instance that guards its own device: the authentication header as the
// UEFI layout gives it (monotonic count, WIN_CERTIFICATE_UEFI_GUID of revision 0x0200, type
// 0x0EF1 and the PKCS7 certificate type), the count against the last one, the certificate data
// against the accepted one, and the payload's leading u32 version against the lowest supported.
#include <gtest/gtest.h>

#include "platform/protocols/firmware_management/fmp_image_check.h"

namespace emu {
namespace {

using Bytes = std::vector<uint8_t>;

// 4AAFD29D-68DF-49EE-8AA9-347D375665A7 in its byte order.
const Bytes kPkcs7 = {0x9D, 0xD2, 0xAF, 0x4A, 0xDF, 0x68, 0xEE, 0x49,
                      0x8A, 0xA9, 0x34, 0x7D, 0x37, 0x56, 0x65, 0xA7};

void Put(Bytes& Out, uint64_t Value, int Size) {
  for (int I = 0; I < Size; I++) {
    Out.push_back(static_cast<uint8_t>(Value >> (8 * I)));
  }
}

struct Signed {
  uint64_t Count = 5;
  uint16_t Revision = 0x0200;
  uint16_t Type = 0x0EF1;
  Bytes CertType = kPkcs7;
  Bytes CertData = {0xC0, 0xDE};
  int64_t LengthSkew = 0; // added to the true dwLength
  Bytes Payload = {3, 0, 0, 0, 0xAA, 0xBB};
};

Bytes Image(const Signed& S) {
  Bytes Out;
  Put(Out, S.Count, 8);
  Put(Out, static_cast<uint64_t>(24 + static_cast<int64_t>(S.CertData.size()) + S.LengthSkew), 4);
  Put(Out, S.Revision, 2);
  Put(Out, S.Type, 2);
  Out.insert(Out.end(), S.CertType.begin(), S.CertType.end());
  Out.insert(Out.end(), S.CertData.begin(), S.CertData.end());
  Out.insert(Out.end(), S.Payload.begin(), S.Payload.end());
  return Out;
}

struct CheckCase {
  const char* Name;
  Bytes Image;
  EFI_STATUS Status;
  const char* Refusal; // a part of the reason
};

const FmpImageCheck kAccepting{{0xC0, 0xDE}, 4};

class ImageCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(ImageCheck, RefusesWithTheStatusAndReason) {
  const FmpImageVerdict Verdict = CheckFmpImage(GetParam().Image, kAccepting, 4, 2);
  EXPECT_EQ(Verdict.Status, GetParam().Status);
  EXPECT_NE(Verdict.Refusal.find(GetParam().Refusal), std::string::npos) << Verdict.Refusal;
}

INSTANTIATE_TEST_SUITE_P(
    Refused, ImageCheck,
    testing::Values(
        CheckCase{"short", Bytes(31, 0), EFI_SECURITY_VIOLATION, "no authentication header"},
        CheckCase{"length below the header", Image({.LengthSkew = -3}), EFI_SECURITY_VIOLATION,
                  "does not fit"},
        CheckCase{"length past the image", Image({.LengthSkew = 7}), EFI_SECURITY_VIOLATION,
                  "does not fit"},
        CheckCase{"revision", Image({.Revision = 0x0100}), EFI_SECURITY_VIOLATION, "PKCS7"},
        CheckCase{"certificate type", Image({.Type = 0x0002}), EFI_SECURITY_VIOLATION, "PKCS7"},
        CheckCase{"not PKCS7", Image({.CertType = Bytes(16, 0x11)}), EFI_SECURITY_VIOLATION,
                  "PKCS7"},
        CheckCase{"signature", Image({.CertData = {0xC0, 0xDF}}), EFI_SECURITY_VIOLATION,
                  "signature not accepted"},
        CheckCase{"replayed count", Image({.Count = 4}), EFI_SECURITY_VIOLATION,
                  "monotonic count 4 not above 4"},
        CheckCase{"no version", Image({.Payload = {1, 0}}), EFI_ABORTED, "no version"},
        CheckCase{"below the lowest supported", Image({.Payload = {1, 0, 0, 0}}), EFI_ABORTED,
                  "version 1 below the lowest supported version 2"}),
    [](const testing::TestParamInfo<CheckCase>& Info) {
      std::string Name;
      for (const char* C = Info.param.Name; *C != 0; C++) {
        Name += std::isalnum(static_cast<unsigned char>(*C)) ? *C : '_';
      }
      return Name;
    });

TEST(ImageCheckAccepts, AWellSignedImageGivesItsPayloadVersionAndCount) {
  const Bytes Whole = Image({.Count = 9, .Payload = {2, 0, 0, 0, 0xAA}});
  const FmpImageVerdict Verdict = CheckFmpImage(Whole, kAccepting, 4, 2);
  ASSERT_EQ(Verdict.Status, EFI_SUCCESS) << Verdict.Refusal;
  EXPECT_EQ(Bytes(Verdict.Payload.begin(), Verdict.Payload.end()), (Bytes{2, 0, 0, 0, 0xAA}));
  EXPECT_EQ(Verdict.Version, 2u);
  EXPECT_EQ(Verdict.MonotonicCount, 9u);
  // Without accepted certificate data, any well-formed certificate passes.
  EXPECT_EQ(CheckFmpImage(Image({.CertData = {1, 2, 3}}), {}, 0, 1).Status, EFI_SUCCESS);
}

} // namespace
} // namespace emu
