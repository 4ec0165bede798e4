// FMP capsules handed over in capsule HOBs, delivered to the board's firmware-management
// instances: payload header versions, offset checks, matching by image type and hardware
// instance, failures with an abort reason, progress callbacks and the result records.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/boot/boot_runner.h"
#include "platform/components/capsule_builder.h"
#include "platform/protocols/firmware_management/fmp_settings.h"

namespace {

using emu::FmpInstanceSpec;
using emu::FmpObservations;
using emu::board::BootResult;
using emu::board::FmpCapsuleParts;
using emu::board::FmpPayloadParts;
using emu::board::HobSpec;
using Bytes = std::vector<uint8_t>;

// Image types of the two devices the tests update.
constexpr EFI_GUID kTypeA = {0x1A2B3C4D, 0x0001, 0x4E00, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kTypeB = {0x1A2B3C4D, 0x0002, 0x4E00, {1, 2, 3, 4, 5, 6, 7, 9}};
// 39B68C46-F7FB-441B-B6EC-16B0F69821F3, the vendor GUID of the capsule result variables.
constexpr uint8_t kReportGuid[16] = {0x46, 0x8C, 0xB6, 0x39, 0xFB, 0xF7, 0x1B, 0x44,
                                     0xB6, 0xEC, 0x16, 0xB0, 0xF6, 0x98, 0x21, 0xF3};
// 6DCBD5ED-E82D-4C44-BDA1-7194199AD92A, the firmware-management capsule GUID.
constexpr uint8_t kFmpCapsuleGuid[16] = {0xED, 0xD5, 0xCB, 0x6D, 0x2D, 0xE8, 0x44, 0x4C,
                                         0xBD, 0xA1, 0x71, 0x94, 0x19, 0x9A, 0xD9, 0x2A};

FmpInstanceSpec Instance(const EFI_GUID& Type, uint64_t HardwareInstance = 0) {
  FmpInstanceSpec I;
  I.ImageType = Type;
  I.HardwareInstance = HardwareInstance;
  return I;
}

FmpPayloadParts Payload(const EFI_GUID& Type, uint32_t Version, Bytes Image,
                        uint64_t HardwareInstance = 0) {
  FmpPayloadParts P;
  P.ImageType = Type;
  P.Version = Version;
  P.Image = std::move(Image);
  P.HardwareInstance = HardwareInstance;
  return P;
}

struct Delivery {
  BootResult Boot;
  FmpObservations Seen;
};

Delivery Deliver(const std::vector<FmpInstanceSpec>& Instances, const FmpCapsuleParts& Capsule) {
  emu::board::Scenario Board = emu::board::ReferenceBoard();
  Board.Boots.resize(1);
  HobSpec Hob;
  Hob.What = HobSpec::Capsule;
  Hob.Data = emu::board::BuildFmpCapsule(Capsule);
  Board.Boots[0].Hobs.push_back(Hob);
  Board.Boots[0].Parts.Get<emu::FmpInstanceSet>().Instances = Instances;
  emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  Delivery Out{Runner.Boot(), {}};
  if (const FmpObservations* Seen = Out.Boot.Parts.Find<FmpObservations>()) {
    Out.Seen = *Seen;
  }
  return Out;
}

const emu::Variable* Named(const BootResult& Boot, std::u16string_view Name) {
  for (const emu::Variable& V : Boot.Variables) {
    if (V.Name == Name && std::memcmp(&V.Guid, kReportGuid, 16) == 0) {
      return &V;
    }
  }
  return nullptr;
}

uint64_t Le(const Bytes& Data, size_t Offset, size_t Size) {
  uint64_t Value = 0;
  for (size_t I = 0; I < Size; I++) {
    Value |= uint64_t{Data.at(Offset + I)} << (8 * I);
  }
  return Value;
}

// The status a result record carries, at offset 40 of its header.
uint64_t RecordStatus(const emu::Variable& Record) {
  return Le(Record.Data, 40, 8);
}

TEST(CapsuleDelivery, TwoPayloadsReachTheirInstancesAreRecordedAndResetCold) {
  FmpCapsuleParts Capsule;
  Capsule.Header.Flags = emu::board::kCapsulePersistAcrossReset;
  Capsule.Payloads = {Payload(kTypeA, 3, {0xA1, 0xA2, 0xA3}), Payload(kTypeB, 2, {0xB1, 0xB2})};
  Delivery D = Deliver({Instance(kTypeA), Instance(kTypeB)}, Capsule);

  ASSERT_EQ(D.Seen.Calls.size(), 2u);
  EXPECT_EQ(D.Seen.Calls[0].Instance, 0u);
  EXPECT_EQ(D.Seen.Calls[0].Image, (Bytes{0xA1, 0xA2, 0xA3}));
  EXPECT_EQ(D.Seen.Calls[1].Instance, 1u);
  EXPECT_EQ(D.Seen.Calls[1].Image, (Bytes{0xB1, 0xB2}));
  ASSERT_TRUE(D.Boot.Reset.has_value());
  EXPECT_EQ(D.Boot.Reset->Type, EfiResetCold);

  for (const char16_t* Name : {u"Capsule0000", u"Capsule0001"}) {
    const emu::Variable* Record = Named(D.Boot, Name);
    ASSERT_NE(Record, nullptr);
    EXPECT_EQ(Le(Record->Data, 0, 4), Record->Data.size()); // VariableTotalSize
    EXPECT_EQ(std::memcmp(Record->Data.data() + 8, kFmpCapsuleGuid, 16), 0);
    EXPECT_EQ(RecordStatus(*Record), EFI_SUCCESS);
    EXPECT_EQ(Le(Record->Data, 48, 2), 1u); // FMP part version
  }
  EXPECT_EQ(Named(D.Boot, u"Capsule0000")->Data.at(50), 0); // payload index
  EXPECT_EQ(Named(D.Boot, u"Capsule0001")->Data.at(50), 1);
  const emu::Variable* Last = Named(D.Boot, u"CapsuleLast");
  ASSERT_NE(Last, nullptr);
  EXPECT_EQ(Last->Data, (Bytes{'C', 0,   'a', 0,   'p', 0,   's', 0,   'u', 0,   'l',
                               0,   'e', 0,   '0', 0,   '0', 0,   '0', 0,   '1', 0}));
}

TEST(CapsuleDelivery, PayloadHeaderVersionSetsWhereTheImageStarts) {
  const struct {
    uint32_t Version;
    bool Delivered;
  } Cases[] = {{1, true}, {2, true}, {3, true}, {4, false}, {0, false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Version);
    FmpCapsuleParts Capsule;
    Capsule.Payloads = {Payload(kTypeA, C.Version, {0x11, 0x22, 0x33, 0x44})};
    Delivery D = Deliver({Instance(kTypeA)}, Capsule);
    if (C.Delivered) {
      ASSERT_EQ(D.Seen.Calls.size(), 1u);
      EXPECT_EQ(D.Seen.Calls[0].Image, (Bytes{0x11, 0x22, 0x33, 0x44}));
    } else {
      EXPECT_TRUE(D.Seen.Calls.empty());
      const emu::Variable* Record = Named(D.Boot, u"Capsule0000");
      ASSERT_NE(Record, nullptr);
      EXPECT_EQ(RecordStatus(*Record), EFI_UNSUPPORTED);
    }
  }
}

TEST(CapsuleDelivery, BrokenLayoutsAreDroppedWhole) {
  const struct {
    const char* What;
    std::function<void(FmpCapsuleParts&)> Break;
  } Cases[] = {
      {"offset past the body", [](FmpCapsuleParts& C) { C.OffsetOverrides = {0x10000}; }},
      {"offset inside the list", [](FmpCapsuleParts& C) { C.OffsetOverrides = {4}; }},
      {"image size past the item", [](FmpCapsuleParts& C) { C.Payloads[0].ImageSizeField = 64; }},
      {"vendor code past the item",
       [](FmpCapsuleParts& C) { C.Payloads[0].VendorCodeSizeField = 9; }},
      {"capsule size past the HOB", [](FmpCapsuleParts& C) { C.Header.CapsuleImageSize = 4096; }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    FmpCapsuleParts Capsule;
    Capsule.Payloads = {Payload(kTypeA, 3, {1, 2, 3, 4})};
    C.Break(Capsule);
    Delivery D = Deliver({Instance(kTypeA)}, Capsule);
    EXPECT_TRUE(D.Seen.Calls.empty());
    EXPECT_EQ(Named(D.Boot, u"Capsule0000"), nullptr);
    EXPECT_FALSE(D.Boot.Reset.has_value());
  }
}

TEST(CapsuleDelivery, HardwareInstanceSelectsAmongInstancesOfOneType) {
  FmpCapsuleParts Capsule;
  Capsule.Payloads = {Payload(kTypeA, 3, {0x22}, 2)};
  Delivery D = Deliver({Instance(kTypeA, 1), Instance(kTypeA, 2)}, Capsule);
  ASSERT_EQ(D.Seen.Calls.size(), 1u);
  EXPECT_EQ(D.Seen.Calls[0].Instance, 1u);
}

TEST(CapsuleDelivery, FailedUpdateKeepsItsStatusAndProgressIsReported) {
  FmpInstanceSpec Failing = Instance(kTypeA);
  Failing.SetImageStatus = EFI_DEVICE_ERROR;
  Failing.AbortReason = u"flash locked";
  Failing.ProgressCalls = 4;
  FmpCapsuleParts Capsule;
  Capsule.Payloads = {Payload(kTypeA, 3, {9, 9})};
  Delivery D = Deliver({Failing}, Capsule);
  ASSERT_EQ(D.Seen.Calls.size(), 1u);
  EXPECT_TRUE(D.Seen.Calls[0].AbortAsked);
  EXPECT_EQ(D.Seen.Calls[0].Progress, (std::vector<uint64_t>{25, 50, 75, 100}));
  const emu::Variable* Record = Named(D.Boot, u"Capsule0000");
  ASSERT_NE(Record, nullptr);
  EXPECT_EQ(RecordStatus(*Record), EFI_DEVICE_ERROR);
}

} // namespace
