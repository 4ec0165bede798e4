// The first image descriptor of a firmware-management instance: the fields read from where the
// UEFI descriptor layout puts them, and an instance that claims more than it was given.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/helpers/fmp_image_info.h"
#include "tests/unit/helpers/fake_firmware.h"

namespace {

// An instance whose GetImageInfo hands out Bytes, claiming Claimed bytes on the second call.
struct FakeInstance {
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL Protocol{};
  std::vector<uint8_t> Bytes;
  size_t Claimed = 0;
  uint32_t Version = 3;
  bool SizeQuerySucceeds = false; // answers the size query with success and writes nothing
};

EFI_STATUS EFIAPI GetImageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This, UINTN* Size,
                               EFI_FIRMWARE_IMAGE_DESCRIPTOR* Info, UINT32* Version, UINT8* Count,
                               UINTN* DescriptorSize, UINT32*, CHAR16**) {
  auto* Self = reinterpret_cast<FakeInstance*>(This);
  if (Self->SizeQuerySucceeds) {
    return EFI_SUCCESS;
  }
  *Version = Self->Version;
  *DescriptorSize = 120;
  if (*Size < Self->Bytes.size()) {
    *Size = Self->Bytes.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Info, Self->Bytes.data(), Self->Bytes.size());
  *Size = Self->Claimed;
  *Count = 1;
  return EFI_SUCCESS;
}

// A version 3 descriptor (120 bytes): image type at offset 4, hardware instance at offset 104.
std::vector<uint8_t> Descriptor() {
  std::vector<uint8_t> Bytes(120, 0);
  const uint8_t Type[16] = {0x78, 0x56, 0x34, 0x12, 0x34, 0x12, 0x78, 0x56,
                            0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  std::memcpy(&Bytes[4], Type, sizeof(Type));
  Bytes[104] = 0x2A;
  return Bytes;
}

TEST(FmpFirstImage, ReadsTheTypeAndHardwareInstanceOfTheFirstDescriptor) {
  fake::Firmware Firmware;
  FakeInstance Instance;
  Instance.Protocol.GetImageInfo = GetImageInfo;
  Instance.Bytes = Descriptor();
  Instance.Claimed = 120;
  FMP_FIRST_IMAGE First{};
  ASSERT_EQ(FmpFirstImage(&Instance.Protocol, &First), EFI_SUCCESS);
  const EFI_GUID Expected = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(std::memcmp(&First.ImageTypeId, &Expected, sizeof(Expected)), 0);
  EXPECT_TRUE(First.HasHardwareInstance);
  EXPECT_EQ(First.HardwareInstance, 0x2Au);
  EXPECT_TRUE(Firmware.Pool.empty()) << "the descriptor buffer is freed";
}

TEST(FmpFirstImage, ReadsNoFurtherThanTheBufferWhateverTheInstanceClaims) {
  struct Case {
    const char* Name;
    size_t Given;   // bytes the instance asks for and writes
    size_t Claimed; // bytes it says it wrote
    uint32_t Version;
    EFI_STATUS Expected;
    bool HasInstance;
  } Cases[] = {
      {"ClaimsMoreThanAShortBuffer", 16, 4096, 3, EFI_INVALID_PARAMETER, false},
      {"TypeButNoRoomForTheInstance", 100, 4096, 3, EFI_SUCCESS, false},
      {"Version2HasNoInstance", 120, 120, 2, EFI_SUCCESS, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    fake::Firmware Firmware;
    FakeInstance Instance;
    Instance.Protocol.GetImageInfo = GetImageInfo;
    Instance.Bytes = Descriptor();
    Instance.Bytes.resize(C.Given);
    Instance.Claimed = C.Claimed;
    Instance.Version = C.Version;
    FMP_FIRST_IMAGE First{};
    EXPECT_EQ(FmpFirstImage(&Instance.Protocol, &First), C.Expected);
    if (C.Expected == EFI_SUCCESS) {
      EXPECT_EQ(First.HasHardwareInstance, C.HasInstance);
    }
    EXPECT_TRUE(Firmware.Pool.empty());
  }
}

// The caller's Out may hold anything; only a descriptor the instance handed back may fill it.
TEST(FmpFirstImage, ASizeQueryAnsweredWithSuccessGivesNoDescriptor) {
  fake::Firmware Firmware;
  FakeInstance Instance;
  Instance.Protocol.GetImageInfo = GetImageInfo;
  Instance.SizeQuerySucceeds = true;
  FMP_FIRST_IMAGE First;
  std::memset(&First, 0x5A, sizeof(First));
  EXPECT_TRUE(EFI_ERROR(FmpFirstImage(&Instance.Protocol, &First)));
  EXPECT_TRUE(Firmware.Pool.empty());
}

} // namespace
