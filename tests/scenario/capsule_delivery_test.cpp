// FMP capsules handed over in capsule HOBs, delivered to the board's firmware-management
// instances: payload header versions, offset checks, matching by image type and hardware
// instance, failures with an abort reason, progress callbacks and the result records.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "common/firmware_services/efi_runtime_services.h"
#include "platform/boot/boot_runner.h"
#include "platform/components/capsule_builder.h"
#include "platform/protocols/file_system/disk_part.h"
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
// Differs from kTypeA in the second field and in the last byte.
constexpr EFI_GUID kTypeB = {0x1A2B3C4D, 0x0002, 0x4E00, {1, 2, 3, 4, 5, 6, 7, 9}};
// 39B68C46-F7FB-441B-B6EC-16B0F69821F3, the vendor GUID of the capsule result variables.
constexpr uint8_t kReportGuid[16] = {0x46, 0x8C, 0xB6, 0x39, 0xFB, 0xF7, 0x1B, 0x44,
                                     0xB6, 0xEC, 0x16, 0xB0, 0xF6, 0x98, 0x21, 0xF3};
// 6DCBD5ED-E82D-4C44-BDA1-7194199AD92A, the firmware-management capsule GUID.
constexpr uint8_t kFmpCapsuleGuid[16] = {0xED, 0xD5, 0xCB, 0x6D, 0x2D, 0xE8, 0x44, 0x4C,
                                         0xBD, 0xA1, 0x71, 0x94, 0x19, 0x9A, 0xD9, 0x2A};

// The hardware instance is 0 by default here and in Payload below, so tests that don't care about
// it still get a match.
FmpInstanceSpec Instance(const EFI_GUID& Type, uint64_t HardwareInstance = 0) {
  FmpInstanceSpec I;
  I.ImageType = Type;
  I.HardwareInstance = HardwareInstance;
  return I;
}

// Version is the version of the payload header's layout, not of the firmware inside the image; it
// decides whether the payload is accepted and where its image starts.
FmpPayloadParts Payload(const EFI_GUID& Type, uint32_t Version, Bytes Image,
                        uint64_t HardwareInstance = 0) {
  FmpPayloadParts P;
  P.ImageType = Type;
  P.Version = Version;
  P.Image = std::move(Image);
  P.HardwareInstance = HardwareInstance;
  return P;
}

// Seen is a copy of the observations and stays empty if the boot left none, so tests can check
// Seen.Calls without testing a pointer first.
struct Delivery {
  BootResult Boot;
  FmpObservations Seen;
};

constexpr uint32_t kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// Builds a board with a single boot and adds the capsule HOB at the end of that boot's list.
// Callers depend on it being last: one test replaces its data through Hobs.back(), another removes
// it with Hobs.pop_back().
emu::board::Scenario CapsuleBoard(const std::vector<FmpInstanceSpec>& Instances,
                                  const FmpCapsuleParts& Capsule, bool Display = false) {
  emu::board::Scenario Board = emu::board::ReferenceBoard();
  Board.Boots.resize(1);
  HobSpec Hob;
  Hob.What = HobSpec::Capsule;
  Hob.Data = emu::board::BuildFmpCapsule(Capsule);
  Board.Boots[0].Hobs.push_back(Hob);
  auto& Set = Board.Boots[0].Parts.Get<emu::FmpInstanceSet>();
  Set.Instances = Instances;
  Set.ProgressDisplay = Display;
  return Board;
}

// Runs one boot of a CapsuleBoard. Preset variables are added to those of the reference board,
// which lets a test start with a CapsuleLast from an earlier delivery.
Delivery Deliver(const std::vector<FmpInstanceSpec>& Instances, const FmpCapsuleParts& Capsule,
                 bool Display = false, std::vector<emu::Variable> Preset = {}) {
  emu::board::Scenario Board = CapsuleBoard(Instances, Capsule, Display);
  Board.Variables.insert(Board.Variables.end(), Preset.begin(), Preset.end());
  emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  Delivery Out{Runner.Boot(), {}};
  // Find gives a null pointer when the boot holds no such observations, hence the check before
  // copying.
  if (const FmpObservations* Seen = Out.Boot.Parts.Find<FmpObservations>()) {
    Out.Seen = *Seen;
  }
  return Out;
}

// Both name and vendor GUID must match, so a variable of the same name under another GUID does not
// count. The pointer leads into Boot.Variables and is good only while Boot lives. It is null when
// nothing matches, which several tests expect.
const emu::Variable* Named(const BootResult& Boot, std::u16string_view Name) {
  for (const emu::Variable& V : Boot.Variables) {
    if (V.Name == Name && std::memcmp(&V.Guid, kReportGuid, 16) == 0) {
      return &V;
    }
  }
  return nullptr;
}

// Puts a little-endian number of up to 8 bytes together: 48 00 00 00 in hex gives 72. Because at()
// throws on a record that is too short, a cut-off record fails the test rather than being read
// past its end.
uint64_t Le(const Bytes& Data, size_t Offset, size_t Size) {
  uint64_t Value = 0;
  for (size_t I = 0; I < Size; I++) {
    Value |= uint64_t{Data.at(Offset + I)} << (8 * I);
  }
  return Value;
}

// The status a result record carries, at offset 40 of its header.
uint64_t RecordStatus(const emu::Variable& Record) {
  // All 8 bytes are needed, since EFI error codes have the top bit of the 64-bit status set.
  return Le(Record.Data, 40, 8);
}

TEST(CapsuleDelivery, TwoPayloadsReachTheirInstancesAreRecordedAndResetCold) {
  FmpCapsuleParts Capsule;
  Capsule.Header.Flags = emu::board::kCapsulePersistAcrossReset;
  // The two images differ in content and length, so a mix-up of payloads or a wrong size shows in
  // the calls below.
  Capsule.Payloads = {Payload(kTypeA, 3, {0xA1, 0xA2, 0xA3}), Payload(kTypeB, 2, {0xB1, 0xB2})};
  Delivery D = Deliver({Instance(kTypeA), Instance(kTypeB)}, Capsule);

  ASSERT_EQ(D.Seen.Calls.size(), 2u);
  // Instance is the index into the list given to Deliver, so the payloads must arrive in capsule
  // order, each at the instance of its own type.
  EXPECT_EQ(D.Seen.Calls[0].Instance, 0u);
  EXPECT_EQ(D.Seen.Calls[0].Image, (Bytes{0xA1, 0xA2, 0xA3}));
  EXPECT_EQ(D.Seen.Calls[1].Instance, 1u);
  EXPECT_EQ(D.Seen.Calls[1].Image, (Bytes{0xB1, 0xB2}));
  ASSERT_TRUE(D.Boot.Reset.has_value());
  EXPECT_EQ(D.Boot.Reset->Type, EfiResetCold);

  for (const char16_t* Name : {u"Capsule0000", u"Capsule0001"}) {
    const emu::Variable* Record = Named(D.Boot, Name);
    ASSERT_NE(Record, nullptr);
    // The record states its own size in its first four bytes, and that must agree with the size of
    // the stored variable.
    EXPECT_EQ(Le(Record->Data, 0, 4), Record->Data.size()); // VariableTotalSize
    EXPECT_EQ(std::memcmp(Record->Data.data() + 8, kFmpCapsuleGuid, 16), 0);
    EXPECT_EQ(RecordStatus(*Record), EFI_SUCCESS);
    EXPECT_EQ(Le(Record->Data, 48, 2), 1u); // FMP part version
  }
  // The records share the capsule GUID; the index at offset 50 tells which payload each one
  // belongs to.
  EXPECT_EQ(Named(D.Boot, u"Capsule0000")->Data.at(50), 0); // payload index
  EXPECT_EQ(Named(D.Boot, u"Capsule0001")->Data.at(50), 1);
  const emu::Variable* Last = Named(D.Boot, u"CapsuleLast");
  ASSERT_NE(Last, nullptr);
  // The value is the last record's name as eleven UTF-16 characters without a terminator, 22 bytes
  // in all.
  EXPECT_EQ(Last->Data, (Bytes{'C', 0,   'a', 0,   'p', 0,   's', 0,   'u', 0,   'l',
                               0,   'e', 0,   '0', 0,   '0', 0,   '0', 0,   '1', 0}));
}

TEST(CapsuleDelivery, PayloadHeaderVersionSetsWhereTheImageStarts) {
  const struct {
    uint32_t Version;
    bool Delivered;
  } Cases[] = {{1, true}, {2, true}, {3, true}, {4, false}, {0, false}};
  // The same four image bytes are sent under each version. Comparing them exactly shows that the
  // header was skipped by the right length: a wrong one would shift or cut the image.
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
      // An unknown header version still leaves a record with a status, unlike the broken layouts
      // in the next test, which leave none.
      EXPECT_EQ(RecordStatus(*Record), EFI_UNSUPPORTED);
    }
  }
}

TEST(CapsuleDelivery, BrokenLayoutsAreDroppedWhole) {
  const struct {
    const char* What;
    // Each change spoils one field of a capsule that is otherwise valid, so a refusal can be
    // traced to that field. For instance, the image size is stated as 64 while the image has 4
    // bytes.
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
    // Must come before Deliver, which is where the capsule's bytes are built from these parts.
    C.Break(Capsule);
    Delivery D = Deliver({Instance(kTypeA)}, Capsule);
    // Dropped whole means three things: no instance is called, no result is recorded and the board
    // does not reset.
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
  // This is the position in the list, not the hardware instance: the payload asks for hardware
  // instance 2, which is the second entry, index 1. Matching on the type alone would have allowed
  // index 0.
  EXPECT_EQ(D.Seen.Calls[0].Instance, 1u);
}

TEST(CapsuleDelivery, FailedUpdateKeepsItsStatusAndProgressIsReported) {
  FmpInstanceSpec Failing = Instance(kTypeA);
  Failing.SetImageStatus = EFI_DEVICE_ERROR;
  Failing.AbortReason = u"flash locked";
  // Four calls split the update evenly, which gives the 25, 50, 75 and 100 expected below.
  Failing.ProgressCalls = 4;
  FmpCapsuleParts Capsule;
  Capsule.Payloads = {Payload(kTypeA, 3, {9, 9})};
  Delivery D = Deliver({Failing}, Capsule);
  ASSERT_EQ(D.Seen.Calls.size(), 1u);
  EXPECT_TRUE(D.Seen.Calls[0].AbortAsked);
  EXPECT_EQ(D.Seen.Calls[0].Progress, (std::vector<uint64_t>{25, 50, 75, 100}));
  const emu::Variable* Record = Named(D.Boot, u"Capsule0000");
  ASSERT_NE(Record, nullptr);
  // The record must carry the very status the instance returned, not a general failure code.
  EXPECT_EQ(RecordStatus(*Record), EFI_DEVICE_ERROR);
}

TEST(CapsuleDelivery, ProgressDisplayShowsOneBoxPerPayloadWithItsUpdates) {
  FmpInstanceSpec Slow = Instance(kTypeA);
  Slow.ProgressCalls = 2;
  FmpCapsuleParts Capsule;
  // Both payloads have the same type, so the one instance is called twice and each call needs its
  // own display from start to end.
  Capsule.Payloads = {Payload(kTypeA, 3, {1}), Payload(kTypeA, 3, {2})};
  Delivery D = Deliver({Slow}, Capsule, true);
  std::vector<std::pair<uint8_t, uint64_t>> Shown;
  for (const emu::ProgressDisplayCall& C : D.Seen.Display) {
    EXPECT_FALSE(C.MessageBox);
    // The percentage is compared only in state 2; for other states it is set to 0, so that
    // whatever they carry does not affect the result.
    Shown.emplace_back(C.State, C.State == 2 ? C.Percent : 0);
  }
  // Per payload: state 1, then two updates in state 2, then state 3. Two progress calls make the
  // steps 50 and 100.
  const std::vector<std::pair<uint8_t, uint64_t>> Expected = {{1, 0}, {2, 50}, {2, 100}, {3, 0},
                                                              {1, 0}, {2, 50}, {2, 100}, {3, 0}};
  EXPECT_EQ(Shown, Expected);
}

// A capsule under another GUID goes to the protocol installed under that GUID, whole, and is
// neither recorded nor followed by a reset; only when the platform's list declares that protocol
// a capsule handler.
TEST(CapsuleDelivery, OtherCapsulesGoToTheHandlerOfTheirGuid) {
  constexpr EFI_GUID kHandled = {0x7B1C2D3E, 0x4F50, 0x4A61, {0x92, 0x83, 0x74, 0x65, 1, 2, 3, 4}};
  constexpr EFI_GUID kUndeclared = {
      0x7B1C2D3E, 0x4F50, 0x4A61, {0x92, 0x83, 0x74, 0x65, 9, 9, 9, 9}};
  emu::board::Scenario Board = CapsuleBoard({}, {});
  emu::board::CapsuleHeaderParts Header;
  Header.Guid = kUndeclared;
  emu::board::HobSpec Undeclared = Board.Boots[0].Hobs.back();
  Undeclared.Data = emu::board::BuildCapsule(Header, Bytes{0xBA, 0xD0});
  Header.Guid = kHandled;
  Board.Boots[0].Hobs.back().Data = emu::board::BuildCapsule(Header, Bytes{0xC0, 0xFF, 0xEE});
  Board.Boots[0].Hobs.insert(Board.Boots[0].Hobs.end() - 1, Undeclared);
  Board.Boots[0].Parts.Get<emu::FmpInstanceSet>().Handlers = {
      {kHandled, EFI_SUCCESS}, {kUndeclared, EFI_SUCCESS, /*Declared=*/false}};
  emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  BootResult Boot = Runner.Boot();
  const FmpObservations* Seen = Boot.Parts.Find<FmpObservations>();
  ASSERT_NE(Seen, nullptr);
  ASSERT_EQ(Seen->HandlerCalls.size(), 1u);
  EXPECT_EQ(Seen->HandlerCalls[0].Handler, 0u);
  EXPECT_EQ(Seen->HandlerCalls[0].Size, 31u);
  const Bytes Expected = {0x3E, 0x2D, 0x1C, 0x7B, 0x50, 0x4F, 0x61, 0x4A, 0x92, 0x83, 0x74,
                          0x65, 1,    2,    3,    4,    28,   0,    0,    0,    0,    0,
                          0,    0,    31,   0,    0,    0,    0xC0, 0xFF, 0xEE};
  EXPECT_EQ(Seen->HandlerCalls[0].Bytes, Expected);
  EXPECT_EQ(Named(Boot, u"Capsule0000"), nullptr);
  EXPECT_FALSE(Boot.Reset.has_value());
}

// CapsuleLast names the record written last; the next one follows it and wraps after 0x64.
TEST(CapsuleDelivery, RecordNumberFollowsCapsuleLastAndWraps) {
  // The number is hexadecimal, so 0009 is followed by 000A. 0064 is still used, and only after it
  // does the count return to 0000.
  const struct {
    const char16_t* Last;
    const char16_t* Next;
  } Cases[] = {{u"Capsule0009", u"Capsule000A"},
               {u"Capsule0063", u"Capsule0064"},
               {u"Capsule0064", u"Capsule0000"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Last, C.Last + 11));
    emu::Variable Last;
    Last.Name = u"CapsuleLast";
    std::memcpy(&Last.Guid, kReportGuid, 16);
    Last.Attributes = kNvBsRt;
    // Writes each character as its low byte and a zero, and leaves out the terminator, the same
    // form in which the driver stores CapsuleLast itself.
    for (const char16_t* P = C.Last; *P != 0; P++) {
      Last.Data.push_back(static_cast<uint8_t>(*P));
      Last.Data.push_back(0);
    }
    FmpCapsuleParts Capsule;
    Capsule.Payloads = {Payload(kTypeA, 3, {5})};
    Delivery D = Deliver({Instance(kTypeA)}, Capsule, false, {Last});
    EXPECT_NE(Named(D.Boot, C.Next), nullptr);
  }
}

// Power lost inside SetImage: nothing is recorded. The capsule HOB does not survive the loss but
// its backup on the boot volume does, whole: the next boot delivers it from there (its record
// names no file), deletes the backup and resets cold; the boot after that runs clean.
TEST(CapsuleDelivery, PowerLossDuringSetImageIsDeliveredFromTheBackupAtTheNextBoot) {
  FmpCapsuleParts Capsule;
  Capsule.Payloads = {Payload(kTypeA, 3, {1, 2, 3})};
  emu::board::Scenario Board = CapsuleBoard({Instance(kTypeA)}, Capsule);
  // The fault hits the first SetImage call and cuts the power instead of returning an error.
  Board.Boots[0].Faults.push_back({"FMP.SetImage", 1, EFI_SUCCESS, true});
  // The second boot is copied after the fault was added, so both the capsule HOB and the fault
  // must be taken out of the copy: the first so that only the backup can deliver the capsule, the
  // second so that the power stays on.
  Board.Boots.push_back(Board.Boots[0]);
  Board.Boots[1].Hobs.pop_back();
  Board.Boots[1].Faults.clear();
  emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  std::vector<BootResult> Boots = Runner.BootAll(3);
  ASSERT_EQ(Boots.size(), 3u);
  ASSERT_TRUE(Boots[0].Reset.has_value());
  EXPECT_TRUE(Boots[0].Reset->PowerLoss);
  EXPECT_EQ(Named(Boots[0], u"Capsule0000"), nullptr);
  const auto& Lost = Boots[0].Parts.Get<emu::board::VolumeContents>().Volumes.at(0);
  ASSERT_NE(Lost.Find(u"\\CapUptBkTemp"), nullptr);
  // The backup must equal the capsule byte for byte, as the next boot has nothing else to deliver
  // from.
  EXPECT_EQ(Lost.Find(u"\\CapUptBkTemp")->Data, emu::board::BuildFmpCapsule(Capsule));

  ASSERT_TRUE(Boots[1].Reset.has_value());
  EXPECT_EQ(Boots[1].Reset->Type, EfiResetCold);
  const FmpObservations* Seen = Boots[1].Parts.Find<FmpObservations>();
  ASSERT_NE(Seen, nullptr);
  ASSERT_EQ(Seen->Calls.size(), 1u);
  EXPECT_EQ(Seen->Calls[0].Image, (Bytes{1, 2, 3}));
  const emu::Variable* Record = Named(Boots[1], u"Capsule0000");
  ASSERT_NE(Record, nullptr);
  // 68 bytes of header, then an empty file name and an empty target: 2 bytes each.
  EXPECT_EQ(Le(Record->Data, 0, 4), 72u);
  EXPECT_EQ(RecordStatus(*Record), 0u);
  const auto& Delivered = Boots[1].Parts.Get<emu::board::VolumeContents>().Volumes.at(0);
  EXPECT_EQ(Delivered.Find(u"\\CapUptBkTemp"), nullptr);

  EXPECT_FALSE(Boots[2].Reset.has_value());
  // If the backup were still found, the capsule would be delivered again and the board would reset
  // at every boot.
  EXPECT_TRUE(Boots[2].Parts.Get<FmpObservations>().Calls.empty());
}

// Every firmware call of a boot that delivers a capsule, failed in turn: no rule breached,
// nothing leaked, no hang.
TEST(CapsuleDelivery, EveryFailedCallOfADeliveryIsSurvivedCleanly) {
  FmpInstanceSpec Slow = Instance(kTypeA);
  Slow.ProgressCalls = 2;
  FmpCapsuleParts Capsule;
  // Two header versions, two instances, progress calls and the display are combined so that one
  // boot passes through as many different calls as possible.
  Capsule.Payloads = {Payload(kTypeA, 3, {1, 2}), Payload(kTypeB, 1, {3})};
  emu::board::Scenario Board = CapsuleBoard({Slow, Instance(kTypeB)}, Capsule, true);

  std::map<std::string, uint64_t> Calls;
  {
    emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
    // A clean boot first counts the calls of each service. Every step overwrites the earlier
    // numbers, so the map ends with those of the last step.
    Runner.OnStep([&](emu::Firmware& Core, const emu::board::TimelineStep&) {
      for (const auto& [Service, Count] : Core.Faults().CallCounts()) {
        Calls[Service] = Count;
      }
    });
    Runner.Boot();
  }
  // Shows that the counting boot really reached the firmware-management instances; with an empty
  // map the loop below would pass without testing anything.
  ASSERT_GT(Calls.count("FMP.GetImageInfo"), 0u);
  for (const auto& [Service, Count] : Calls) {
    if (Service == "FreePool" || Service == "FreePages") {
      continue; // a refused free keeps its block; no caller can do anything about that
    }
    // Ordinals count from 1, and each one gets a boot of its own: a service called three times
    // leads to three boots, failing the first, second and third call in turn.
    for (uint64_t Ordinal = 1; Ordinal <= Count; Ordinal++) {
      // A fresh copy per boot keeps the faults from piling up, so exactly one call fails each
      // time.
      emu::board::Scenario Failing = Board;
      Failing.Boots[0].Faults.push_back({Service, Ordinal, EFI_DEVICE_ERROR, false});
      emu::board::BootRunner Runner(Failing, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
      BootResult Boot = Runner.Boot();
      // Only the trace is judged. Whether the capsule was delivered is left open, since that
      // depends on which call failed.
      for (const emu::TraceRecord& R : Boot.Records) {
        EXPECT_TRUE(R.Kind != emu::TraceKind::Breach && R.Kind != emu::TraceKind::Hang &&
                    R.Kind != emu::TraceKind::PoolLeak && R.Kind != emu::TraceKind::PoolLeftOver)
            << Service << " call " << Ordinal << ": " << R.Service << " " << R.Detail;
      }
    }
  }
}

} // namespace
