// A firmware-management capsule that embeds the sample driver image: the capsule driver loads
// and starts it through the PE32+ loader, its instance receives the payloads and keeps its
// records (attributed to it), and is uninstalled before the cold reset; a broken embedded image
// is passed over. Only in trees that build the images.
#if defined(DXE_IMAGES_DIR)
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/boot/boot_runner.h"
#include "platform/boot/embedded_images.h"
#include "platform/components/capsule_builder.h"
#include "tests/support/documented_guids.h"
#include "tests/support/telemetry_guids.h"

namespace {

using emu::board::BootResult;
using emu::board::FmpCapsuleParts;
using emu::board::FmpPayloadParts;
using Bytes = std::vector<uint8_t>;

// 39B68C46-F7FB-441B-B6EC-16B0F69821F3, the vendor GUID of the capsule result variables.
const EFI_GUID kReportGuid = documented::Guid("39B68C46-F7FB-441B-B6EC-16B0F69821F3");

Bytes SampleImage() {
  std::ifstream File(DXE_IMAGES_DIR "/FmpSampleDxe.efi", std::ios::binary);
  return {std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
}

FmpPayloadParts Payload(uint32_t Version, Bytes Image, uint64_t HardwareInstance = 0) {
  FmpPayloadParts P;
  P.ImageType = documented::FmpSampleImageType;
  P.Version = Version;
  P.Image = std::move(Image);
  P.HardwareInstance = HardwareInstance;
  return P;
}

BootResult BootWith(const Bytes& Driver, std::vector<FmpPayloadParts> Payloads) {
  FmpCapsuleParts Capsule;
  Capsule.Header.Flags = emu::board::kCapsulePersistAcrossReset;
  Capsule.Drivers = {Driver};
  Capsule.Payloads = std::move(Payloads);
  emu::board::Scenario Board = emu::board::ReferenceBoard();
  Board.Boots.resize(1);
  emu::board::HobSpec Hob;
  Hob.What = emu::board::HobSpec::Capsule;
  Hob.Data = emu::board::BuildFmpCapsule(Capsule);
  Board.Boots[0].Hobs.push_back(Hob);
  Board.Boots[0].Parts.Get<emu::board::EmbeddedImageFiles>().Files = {{"FmpSampleDxe", Driver}};
  emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  return Runner.Boot();
}

const emu::Variable* Named(const BootResult& Boot, std::u16string_view Name, const EFI_GUID& Guid) {
  for (const emu::Variable& V : Boot.Variables) {
    if (V.Name == Name && std::memcmp(&V.Guid, &Guid, 16) == 0) {
      return &V;
    }
  }
  return nullptr;
}

// The status a result record carries, at offset 40 of its header.
uint64_t RecordStatus(const emu::Variable* Record) {
  uint64_t Status = 0;
  std::memcpy(&Status, Record->Data.data() + 40, sizeof(Status));
  return Status;
}

TEST(CapsuleEmbeddedDriver, SampleDriverReceivesThePayloadsAndIsRemovedBeforeTheReset) {
  const Bytes Driver = SampleImage();
  ASSERT_GT(Driver.size(), 1024u);
  const BootResult Boot =
      BootWith(Driver, {Payload(3, {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0xF3A50001),
                        Payload(1, {0xDE, 0xAD}), Payload(3, {0x01}, 0x1234)});
  ASSERT_TRUE(Boot.Reset.has_value());
  EXPECT_EQ(Boot.Reset->Type, EfiResetCold);
  EXPECT_FALSE(Boot.Reset->PowerLoss);

  // The embedded image, named after its file, loaded from memory and started.
  const emu::ImageInfo* Sample = nullptr;
  for (const auto& Image : Boot.Images) {
    Sample = Image.Name == "FmpSampleDxe" ? &Image : Sample;
  }
  ASSERT_NE(Sample, nullptr);
  EXPECT_TRUE(Sample->Pe);
  EXPECT_TRUE(Sample->Started);
  EXPECT_EQ(Sample->EntryStatus, EFI_SUCCESS);

  // Its records: version 1, index 1, no vendor code, size, CRC-32 ("123456789": 0xCBF43926).
  const emu::Variable* First =
      Named(Boot, u"FmpSampleImage0000", documented::FmpSampleRecordVariable);
  ASSERT_NE(First, nullptr);
  const Bytes FirstHead = {1, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0x26, 0x39, 0xF4, 0xCB};
  EXPECT_EQ(Bytes(First->Data.begin(), First->Data.begin() + 20), FirstHead);
  const emu::Variable* Second =
      Named(Boot, u"FmpSampleImage0001", documented::FmpSampleRecordVariable);
  ASSERT_NE(Second, nullptr);
  EXPECT_EQ(Bytes(Second->Data.end() - 2, Second->Data.end()), (Bytes{0xDE, 0xAD}));
  EXPECT_EQ(Named(Boot, u"FmpSampleImage0002", documented::FmpSampleRecordVariable), nullptr);
  // Written by the sample driver's code, though the capsule driver called it.
  for (const auto& Record : Boot.Of(emu::TraceKind::VariableWritten)) {
    if (Record.Name.rfind(u"FmpSampleImage", 0) == 0) {
      EXPECT_EQ(Record.Origin.Image, "FmpSampleDxe");
    }
  }

  // Two payloads delivered, the third for another hardware instance found no instance.
  ASSERT_NE(Named(Boot, u"Capsule0000", kReportGuid), nullptr);
  EXPECT_EQ(RecordStatus(Named(Boot, u"Capsule0000", kReportGuid)), EFI_SUCCESS);
  EXPECT_EQ(RecordStatus(Named(Boot, u"Capsule0001", kReportGuid)), EFI_SUCCESS);
  EXPECT_EQ(RecordStatus(Named(Boot, u"Capsule0002", kReportGuid)), 0x800000000000000Eull);

  // The instance the driver added is uninstalled again before the reset.
  std::vector<uint64_t> Added;
  std::vector<uint64_t> Removed;
  for (const auto& Record : Boot.Records) {
    if (std::memcmp(&Record.Guid, &documented::FirmwareManagementProtocol, 16) != 0) {
      continue;
    }
    if (Record.Kind == emu::TraceKind::ProtocolInstalled && Record.Origin.Image == "FmpSampleDxe") {
      Added.push_back(Record.Handle);
    }
    if (Record.Kind == emu::TraceKind::ProtocolUninstalled) {
      Removed.push_back(Record.Handle);
    }
  }
  ASSERT_EQ(Added.size(), 1u);
  EXPECT_EQ(Removed, Added);
}

TEST(CapsuleEmbeddedDriver, BrokenDriverImageIsPassedOverAndItsPayloadFindsNoInstance) {
  Bytes Driver = SampleImage();
  ASSERT_GT(Driver.size(), 0x200u);
  Driver.resize(0x180); // the section table cut short
  const BootResult Boot = BootWith(Driver, {Payload(3, {0x11, 0x22})});
  ASSERT_TRUE(Boot.Reset.has_value());
  EXPECT_EQ(Boot.Reset->Type, EfiResetCold);
  for (const auto& Image : Boot.Images) {
    EXPECT_NE(Image.Name, "FmpSampleDxe");
  }
  ASSERT_NE(Named(Boot, u"Capsule0000", kReportGuid), nullptr);
  EXPECT_EQ(RecordStatus(Named(Boot, u"Capsule0000", kReportGuid)), 0x800000000000000Eull);
}

} // namespace
#endif
