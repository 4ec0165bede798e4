// Delivery of capsules: unwrapping, payload placement by header version, the layout checks,
// embedded drivers, instance matching, the progress display and the cold reset.
#include "capsule/process_capsule.h"
#include "common/firmware_services/services.h"
#include "common/helpers/hob_list.h"
#include "tests/capsule_unit/capsule_fixture.h"

namespace capfake {
namespace {

// Runs ProcessCapsule against hand-built capsule bytes and checks what reaches the fake
// firmware-management instances. First and Second share one Type, so a payload of that type can
// match either, but a test has to add them to P before they count. Deliver hands over the bytes
// and tells whether the run ended in a reset. The tests then read the recorded Calls, the report
// variables and the state kept in P, all of which pile up over several deliveries within one test.
class Delivery : public CapsuleTest {
protected:
  Fmp First;
  Fmp Second;
  Delivery() {
    First.Type = Type;
    Second.Type = Type;
  }
  // Size lets a test claim fewer bytes than the capsule has; SIZE_MAX stands for the whole of it.
  // The bytes are copied into the fixture, so they outlast the jump that a reset makes out of the
  // body.
  bool Deliver(const std::vector<uint8_t>& Capsule, size_t Size = SIZE_MAX) {
    Bytes = Capsule;
    Length = Size == SIZE_MAX ? Capsule.size() : Size;
    // the snapshot the pass takes first: instances there are not removed afterwards
    gBS->LocateHandleBuffer(ByProtocol, &EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID, nullptr,
                            &mFmpHandleCountAtStart, &mFmpHandlesAtStart);
    bool Reset = P.RunUntilReset([this] {
      ProcessCapsule(reinterpret_cast<const EFI_CAPSULE_HEADER*>(Bytes.data()), Length, nullptr,
                     nullptr);
    });
    // Both handle lists are released and cleared whether or not a reset came, so a second Deliver
    // in the same test starts fresh and a test may expect an empty pool.
    PoolFree(mFmpHandlesAtStart);
    mFmpHandlesAtStart = nullptr;
    mFmpHandleCountAtStart = 0;
    PoolFree(mFmpHandlesNow); // left by a reset, which ends the boot
    mFmpHandlesNow = nullptr;
    mFmpHandleCountNow = 0;
    return Reset;
  }
  std::vector<uint8_t> Bytes;
  size_t Length = 0;
  const std::vector<uint8_t> Image = {'I', 'M', 'G', '1', '2', '3', '4', '5', '6', '7'};
};

TEST_F(Delivery, TakesTheImageRightAfterTheHeaderItsVersionDefines) {
  P.AddFmp(First);
  for (uint32_t Version : {1u, 2u, 3u}) {
    // The instance stays installed over the three rounds, so its calls are cleared each time,
    // while P.Resets keeps growing to three entries.
    First.Calls.clear();
    EXPECT_TRUE(Deliver(FmpCapsuleOf({PayloadOf(Version, Type, 7, Image, {'V', 'C', 'O', 'D'})})));
    ASSERT_EQ(First.Calls.size(), 1u) << Version;
    EXPECT_EQ(First.Calls[0].Index, 7);
    EXPECT_EQ(First.Calls[0].Image, Image) << Version;
    EXPECT_EQ(First.Calls[0].VendorCode, (std::vector<uint8_t>{'V', 'C', 'O', 'D'}));
  }
  EXPECT_EQ(P.Resets, std::vector<EFI_RESET_TYPE>(3, EfiResetCold));
}

TEST_F(Delivery, AVersion1PayloadIgnoresWhatLiesWhereAHardwareInstanceWouldBe) {
  First.HardwareInstance = 9;
  P.AddFmp(First);
  std::vector<uint8_t> Payload = PayloadOf(1, Type, 0, std::vector<uint8_t>(16, 0x11));
  // A version 1 header is 32 bytes long, so offset 32 is the first image byte. Were the 5 written
  // there taken for a hardware instance, it would differ from the 9 of First and the payload would
  // not be delivered.
  Put64(Payload, 32, 5); // image bytes, not a hardware instance
  Deliver(FmpCapsuleOf({Payload}));
  ASSERT_EQ(First.Calls.size(), 1u);
  EXPECT_EQ(First.Calls[0].Image.size(), 16u);
  EXPECT_FALSE(First.Calls[0].HadVendorCode);
}

TEST_F(Delivery, AnUnknownPayloadVersionIsRecordedUnsupportedAndNotDelivered) {
  P.AddFmp(First);
  std::vector<uint8_t> Payload = PayloadOf(3, Type, 0, Image);
  // Only the version field changes, to 4; the rest keeps the version 3 layout. The capsule still
  // ends in a reset and gets a record, although no instance was called.
  Put32(Payload, 0, 4);
  EXPECT_TRUE(Deliver(FmpCapsuleOf({Payload})));
  EXPECT_TRUE(First.Calls.empty());
  ASSERT_NE(Report(u"Capsule0000"), nullptr);
  EXPECT_EQ(Status(Report(u"Capsule0000")), EFI_UNSUPPORTED);
}

TEST_F(Delivery, DropsCapsulesWhoseLayoutLeavesTheCapsule) {
  P.AddFmp(First);
  // Each case spoils one thing in this otherwise deliverable capsule, so a refusal can only come
  // from that change.
  std::vector<uint8_t> Good = FmpCapsuleOf({PayloadOf(2, Type, 0, Image)});
  auto Edit = [&](auto Change) {
    std::vector<uint8_t> C = Good;
    Change(C);
    return C;
  };
  // The body follows the 28-byte capsule header. In it the driver count is at 4, the item count at
  // 6 and the offset list at 8. With one item the list ends at 16, where the payload starts; its
  // image size is at 24 and its vendor code size at 28 from there.
  const size_t Body = 28;
  struct Case {
    const char* What;
    std::vector<uint8_t> Capsule;
  };
  // Three offsets end the list at 8 + 3 * 8 = 32, so the first one is right, and all lie within
  // the 600 bytes. The fault is the order: the item at 500 would end at 480, before it starts.
  std::vector<uint8_t> Offsets = CapsuleOf(documented::FmpCapsule, [&] {
    // E = 1, P = 2, offsets 32, 500, 480
    std::vector<uint8_t> B(600);
    Put16(B, 4, 1);
    Put16(B, 6, 2);
    Put64(B, 8, 32);
    Put64(B, 16, 500);
    Put64(B, 24, 480);
    return B;
  }());
  // Several cases sit just past a limit: the image holds 10 bytes and claims 11, and an offset
  // equal to the body's length leaves no byte for an item. A count of 0xFFFF would need a list of
  // over 512 KiB.
  const Case Cases[] = {
      {"no items", Edit([&](auto& C) { Put16(C, Body + 6, 0); })},
      {"offsets 32, 500, 480", Offsets},
      {"first item inside the offset list", Edit([&](auto& C) { Put64(C, Body + 8, 8); })},
      {"last offset at the body's end", Edit([&](auto& C) { Put64(C, Body + 8, C.size() - 28); })},
      {"image longer than its item", Edit([&](auto& C) { Put32(C, Body + 16 + 24, 11); })},
      {"vendor code longer than its item", Edit([&](auto& C) { Put32(C, Body + 16 + 28, 1); })},
      {"header size past the capsule", Edit([&](auto& C) { Put32(C, 16, C.size() + 1); })},
      {"capsule size past what is held", Edit([&](auto& C) { Put32(C, 24, C.size() + 8); })},
      {"counts past the body", Edit([&](auto& C) { Put16(C, Body + 6, 0xFFFF); })},
  };
  for (const Case& C : Cases) {
    EXPECT_FALSE(Deliver(C.Capsule)) << C.What;
  }
  // A dropped capsule leaves no trace: no call, no record, no reset and no pool memory still held.
  EXPECT_TRUE(First.Calls.empty());
  EXPECT_EQ(Report(u"Capsule0000"), nullptr);
  EXPECT_TRUE(P.Pool.empty());
}

TEST_F(Delivery, ReadsNoFurtherThanTheLengthItIsGiven) {
  P.AddFmp(First);
  std::vector<uint8_t> C = FmpCapsuleOf({PayloadOf(2, Type, 0, Image)});
  // The header still claims the full size, one byte more than the length passed in.
  EXPECT_FALSE(Deliver(C, C.size() - 1));
  // a wrapper whose inner capsule claims more than the wrapper's body
  std::vector<uint8_t> Inner = C;
  // The wrapper itself is sound; only the inner size field, at offset 24, goes 4 bytes beyond what
  // the wrapper holds.
  Put32(Inner, 24, static_cast<uint32_t>(Inner.size() + 4));
  EXPECT_FALSE(Deliver(CapsuleOf(documented::Wrapper5, Inner)));
  EXPECT_TRUE(First.Calls.empty());
}

TEST_F(Delivery, UnwrapsOneLevelOfEachWrapperAndRecordsTheInnerGuid) {
  P.AddFmp(First);
  const EFI_GUID Wrappers[] = {documented::Wrapper1, documented::Wrapper2, documented::Wrapper3,
                               documented::Wrapper4, documented::Wrapper5};
  for (size_t I = 0; I < 5; I++) {
    SCOPED_TRACE(I + 1);
    First.Calls.clear();
    P.Variables.clear();
    EXPECT_TRUE(Deliver(CapsuleOf(Wrappers[I], FmpCapsuleOf({PayloadOf(2, Type, 0, Image)}))));
    ASSERT_EQ(First.Calls.size(), 1u);
    EXPECT_EQ(First.Calls[0].Image, Image);
    const fake::Variable* Record = Report(u"Capsule0000");
    ASSERT_NE(Record, nullptr);
    EXPECT_TRUE(fake::SameGuid(*reinterpret_cast<const EFI_GUID*>(Record->Data.data() + 8),
                               documented::FmpCapsule));
  }
  // one level only: a wrapper inside a wrapper is no FMP capsule
  First.Calls.clear();
  EXPECT_FALSE(Deliver(
      CapsuleOf(documented::Wrapper3,
                CapsuleOf(documented::Wrapper4, FmpCapsuleOf({PayloadOf(2, Type, 0, Image)})))));
  EXPECT_TRUE(First.Calls.empty());
}

// Items lie at their offsets from the body's start, wherever that leaves them.
TEST_F(Delivery, FindsTheFirstItemAtItsOffsetPastAGapAfterTheList) {
  P.AddFmp(First);
  std::vector<uint8_t> Body(16 + 24, 0xEE); // the list's 16 bytes, then 24 bytes of gap
  Put32(Body, 0, 1);
  Put16(Body, 4, 0);
  Put16(Body, 6, 1);
  Put64(Body, 8, Body.size());
  std::vector<uint8_t> Item = PayloadOf(2, Type, 3, Image, {'V', 'C'});
  Body.insert(Body.end(), Item.begin(), Item.end());
  EXPECT_TRUE(Deliver(CapsuleOf(documented::FmpCapsule, Body)));
  ASSERT_EQ(First.Calls.size(), 1u);
  EXPECT_EQ(First.Calls[0].Index, 3);
  EXPECT_EQ(First.Calls[0].Image, Image);
  EXPECT_EQ(First.Calls[0].VendorCode, (std::vector<uint8_t>{'V', 'C'}));
}

// Only an instance that handed back a filled descriptor can match a payload.
TEST_F(Delivery, AnInstanceWithoutADescriptorNeverMatches) {
  First.Answer = Fmp::SizeQuerySucceeds;
  Second.Answer = Fmp::NoDescriptor;
  P.AddFmp(First);
  P.AddFmp(Second);
  EXPECT_TRUE(Deliver(FmpCapsuleOf({PayloadOf(2, Type, 0, Image)})));
  EXPECT_TRUE(First.Calls.empty());
  EXPECT_TRUE(Second.Calls.empty());
  EXPECT_EQ(Status(Report(u"Capsule0000")), EFI_NOT_FOUND);
}

TEST_F(Delivery, GivesOtherCapsulesWholeToTheirHandlerWithoutReset) {
  const EFI_GUID Other = documented::Guid("0DDBA11A-0000-4000-8000-000000000002");
  std::vector<uint8_t> C = CapsuleOf(Other, {1, 2, 3, 4});
  C.resize(C.size() + 8, 0xEE); // bytes after the capsule are not its
  EXPECT_FALSE(Deliver(C));     // no handler: dropped
  P.InstallCapsuleHandler(Other);
  EXPECT_FALSE(Deliver(C));
  ASSERT_EQ(P.HandledCapsules.size(), 1u);
  EXPECT_EQ(P.HandledCapsules[0].second, 32u);
  EXPECT_TRUE(P.Resets.empty());
}

// Only a protocol that the platform's list declares a capsule handler is called: under any
// other GUID the first member may be data, not code.
TEST_F(Delivery, CallsOnlyTheHandlersThePlatformDeclares) {
  const EFI_GUID Declared = documented::Guid("0DDBA11A-0000-4000-8000-000000000007");
  const EFI_GUID Undeclared = documented::Guid("0DDBA11A-0000-4000-8000-000000000008");
  P.InstallCapsuleHandler(Declared);
  P.InstallCapsuleHandler(Undeclared, false);
  P.InstallProgressDisplay(); // a protocol whose first slot is no handler
  EXPECT_FALSE(Deliver(CapsuleOf(Undeclared, {1})));
  EXPECT_FALSE(Deliver(CapsuleOf(documented::Guid("8A91B1E1-56C7-4ADC-ABEB-1C2CA1729EFF"), {1})));
  EXPECT_TRUE(P.HandledCapsules.empty());
  EXPECT_FALSE(Deliver(CapsuleOf(Declared, {1})));
  EXPECT_EQ(P.HandledCapsules.size(), 1u);
  // a list that claims more than 64 handlers is damaged: it declares none
  Put32(P.HandlerList, 0, 65);
  EXPECT_FALSE(Deliver(CapsuleOf(Declared, {1})));
  EXPECT_EQ(P.HandledCapsules.size(), 1u);
  Put32(P.HandlerList, 0, 64); // the most: the one declared is still found first
  EXPECT_FALSE(Deliver(CapsuleOf(Declared, {1})));
  EXPECT_EQ(P.HandledCapsules.size(), 2u);
}

TEST_F(Delivery, EveryMatchingInstanceGetsThePayloadAndTheLastStatusIsRecorded) {
  Fmp Elsewhere;
  Elsewhere.Type = documented::Guid("99999999-2222-3333-4444-555555555555");
  Second.Result = EFI_DEVICE_ERROR;
  Second.AbortReason = u"flash locked";
  P.AddFmp(First);
  P.AddFmp(Elsewhere);
  P.AddFmp(Second);
  P.InstallProgressDisplay();
  EXPECT_TRUE(Deliver(FmpCapsuleOf({PayloadOf(2, Type, 0, Image)})));
  EXPECT_EQ(First.Calls.size(), 1u);
  EXPECT_EQ(Second.Calls.size(), 1u);
  EXPECT_TRUE(Elsewhere.Calls.empty());
  EXPECT_EQ(Status(Report(u"Capsule0000")), EFI_DEVICE_ERROR);
  // open, update from SetImage, close; twice; then the failure box for the second
  std::vector<int> Kinds;
  for (auto& C : P.Progress)
    Kinds.push_back(C.Kind);
  EXPECT_EQ(Kinds, (std::vector<int>{1, 2, 3, 1, 2, 3, 0}));
  EXPECT_EQ(P.Progress[0].Title, u"Flash Update Progress");
  EXPECT_EQ(P.Progress[1].Percent, 50u);
  EXPECT_EQ(P.Progress[6].Title, u"Firmware Update failed");
  EXPECT_EQ(P.Progress[6].Message, u"flash locked");
  EXPECT_TRUE(P.Pool.empty()) << "the abort reason is freed";
}

TEST_F(Delivery, MatchesTheHardwareInstanceOnlyFromDescriptorVersion3) {
  First.HardwareInstance = 2;
  Second.HardwareInstance = 3;
  Second.DescriptorVersion = 2;
  P.AddFmp(First);
  P.AddFmp(Second);
  // The first payload asks for instance 3. Second has that number, but its version 2 descriptor
  // does not count for it, and First is 2, so nothing is found. The second payload asks for 2 and
  // reaches First alone.
  Deliver(FmpCapsuleOf({PayloadOf(2, Type, 0, Image, {}, 3), PayloadOf(2, Type, 0, Image, {}, 2)}));
  EXPECT_EQ(Status(Report(u"Capsule0000")), EFI_NOT_FOUND);
  EXPECT_EQ(Status(Report(u"Capsule0001")), EFI_SUCCESS);
  EXPECT_EQ(First.Calls.size(), 1u);
  EXPECT_TRUE(Second.Calls.empty());
}

TEST_F(Delivery, StartsEmbeddedDriversAndRemovesTheInstancesTheyAdded) {
  Fmp Added;
  Added.Type = Type;
  EFI_HANDLE AddedHandle = nullptr;
  // The second instance comes into being only when a driver starts, so its one call shows that
  // drivers run before payloads are matched.
  P.OnStartImage = [&](const std::vector<uint8_t>&) { AddedHandle = P.AddFmp(Added); };
  P.AddFmp(First);
  std::vector<uint8_t> Driver = {'M', 'Z', 0, 0};
  std::vector<uint8_t> Broken = {'X'};
  EXPECT_TRUE(Deliver(FmpCapsuleOf({PayloadOf(2, Type, 0, Image)}, {Broken, Driver})));
  // Both images were handed to the loader, so the broken first one does not keep the next from
  // starting.
  ASSERT_EQ(P.LoadedImages.size(), 2u);
  EXPECT_EQ(P.LoadedImages[1], Driver);
  EXPECT_EQ(Added.Calls.size(), 1u);
  // First was in the snapshot taken before the delivery, so only the added handle loses its
  // protocol.
  ASSERT_EQ(P.Uninstalled.size(), 1u);
  EXPECT_EQ(P.Uninstalled[0].first, AddedHandle);
}

// A reset that comes back ends the pass where it stands: nothing more is delivered, the
// platform's own instances stay, and nothing the reset released is touched again.
TEST_F(Delivery, APassWhoseResetReturnsGoesNoFurther) {
  P.AddFmp(First);
  const EFI_GUID Other = documented::Guid("0DDBA11A-0000-4000-8000-000000000006");
  P.InstallCapsuleHandler(Other);
  std::vector<uint8_t> A = FmpCapsuleOf({PayloadOf(2, Type, 0, Image)});
  std::vector<uint8_t> B = FmpCapsuleOf({PayloadOf(2, Type, 1, Image)});
  std::vector<uint8_t> Later = CapsuleOf(Other, {1});
  for (int Source = 0; Source < 3; Source++) {
    SCOPED_TRACE(Source == 0 ? "capsule HOBs" : Source == 1 ? "backup" : "directory");
    First.Calls.clear();
    P.HandledCapsules.clear();
    P.Resets.clear();
    fake::HobList Hobs;
    for (const auto* C : {&A, &B, &Later}) {
      std::vector<uint8_t> Fields(16);
      Put64(Fields, 0, reinterpret_cast<uint64_t>(C->data()));
      Put64(Fields, 8, C->size());
      if (Source == 0)
        Hobs.Raw(0x000B, 24, Fields);
    }
    P.Configuration.clear();
    P.UseHobs(Hobs);
    mHobList = nullptr;
    if (Source == 1)
      Disk.AddFile(u"CapUptBkTemp", A);
    SetOsIndications(Source == 2 ? 0x4 : 0);
    Disk.AddFile(u"EFI\\UpdateCapsule\\a.cap", A);
    Disk.AddFile(u"EFI\\UpdateCapsule\\b.cap", B);
    OnDriversConnected(nullptr, nullptr); // the fake's reset returns outside RunUntilReset
    EXPECT_EQ(P.Resets, std::vector<EFI_RESET_TYPE>{EfiResetCold});
    EXPECT_EQ(First.Calls.size(), 1u);
    EXPECT_TRUE(P.HandledCapsules.empty());
    EXPECT_TRUE(P.Uninstalled.empty());
    EXPECT_TRUE(P.Pool.empty());
    ForgetDriverState();
  }
}

TEST_F(Delivery, ACapsuleHobIsReadNoFurtherThanItsHobLength) {
  P.AddFmp(First);
  std::vector<uint8_t> C = FmpCapsuleOf({PayloadOf(2, Type, 0, Image)});
  for (size_t Length : {C.size() - 1, C.size()}) {
    fake::HobList Hobs;
    // The HOB body is a 64-bit base address and a 64-bit length; with the 8-byte HOB header that
    // makes 24. The first round understates the length by one byte.
    std::vector<uint8_t> Body(16);
    uint64_t Base = reinterpret_cast<uint64_t>(C.data());
    uint64_t Size = Length;
    std::memcpy(Body.data(), &Base, 8);
    std::memcpy(Body.data() + 8, &Size, 8);
    Hobs.Raw(0x000B, 24, Body);
    // The table of the round before is dropped, so that the pass finds the new list and not the
    // old one.
    P.Configuration.clear();
    P.UseHobs(Hobs);
    mHobList = nullptr; // the cache found the previous list
    EXPECT_EQ(RunPass(), Length == C.size());
  }
  EXPECT_EQ(First.Calls.size(), 1u);
}

} // namespace
} // namespace capfake
