// Capsule result records: the record's bytes, its name from CapsuleLast, and CapsuleMax.
#include "capsule/capsule_max.h"
#include "capsule/capsule_result.h"
#include "capsule/process_capsule.h"
#include "tests/capsule_unit/capsule_fixture.h"

namespace capfake {
namespace {

// Checks how the driver names and lays out the variables that report a capsule's result. Tests
// seed CapsuleLast, then either call RecordCapsuleResult directly with the fixture's capsule
// header and one payload item, or run a whole capsule through ProcessCapsule. They then read back
// the record and the advanced CapsuleLast from the fake platform's variable store. That store
// carries the numbering from one record to the next, so a test must seed or clear it before
// recording.
class Records : public CapsuleTest {
protected:
  void SetLast(const std::u16string& Name) {
    P.SetVariable(u"CapsuleLast", documented::CapsuleReport, Utf16Bytes(Name, false));
  }
  std::u16string Last() {
    const fake::Variable* V = Report(u"CapsuleLast");
    if (V == nullptr)
      return u"(none)";
    // The length comes from the data size with no terminator removed, so comparing with a plain
    // name also proves the driver stored CapsuleLast without a NUL.
    return std::u16string(reinterpret_cast<const char16_t*>(V->Data.data()), V->Data.size() / 2);
  }
  FMP_PAYLOAD Payload() {
    FMP_PAYLOAD Item{};
    Item.Version = 2;
    Item.UpdateImageTypeId = Type;
    Item.UpdateImageIndex = 3;
    Item.HeaderSize = 40;
    return Item;
  }
  // A capsule with no payloads is enough: the direct calls pass its header, whose GUID ends up at
  // offset 8 of the record.
  std::vector<uint8_t> Capsule = FmpCapsuleOf({});
  const EFI_CAPSULE_HEADER* Header() {
    return reinterpret_cast<const EFI_CAPSULE_HEADER*>(Capsule.data());
  }
};

TEST_F(Records, NumbersFromCapsuleLastAndWrapsAfter100) {
  struct Case {
    std::u16string Last; // empty: no CapsuleLast
    std::u16string Next;
  };
  // The four digits are hexadecimal, so 0064 is 100 and the next record starts over at 0000.
  // Digits that do not parse count as 0, which makes ZZZZ continue at 0001.
  const Case Cases[] = {
      {u"", u"Capsule0000"},
      {u"Capsule0063", u"Capsule0064"},
      {u"Capsule0064", u"Capsule0000"},
      {u"CapsuleFFFF", u"Capsule0000"},
      {u"Capsule000a", u"Capsule000B"},
      {u"Capsule 0x1", u"Capsule0002"},
      {u"CapsuleZZZZ", u"Capsule0001"},
  };
  FMP_PAYLOAD Item = Payload();
  for (const Case& C : Cases) {
    // Several cases expect Capsule0000, so a record left by an earlier case would satisfy the
    // check below.
    P.Variables.clear();
    if (!C.Last.empty())
      SetLast(C.Last);
    RecordCapsuleResult(Header(), &Item, 0, EFI_SUCCESS, nullptr);
    EXPECT_EQ(Last(), C.Next) << std::string(C.Last.begin(), C.Last.end());
    EXPECT_NE(Report(C.Next), nullptr);
  }
  P.Variables.clear();
  // An overlong value is treated as absent; parsing its first 11 characters would give Capsule0001
  // instead.
  P.SetVariable(u"CapsuleLast", documented::CapsuleReport, Utf16Bytes(u"Capsule00001")); // 24 bytes
  RecordCapsuleResult(Header(), &Item, 0, EFI_SUCCESS, nullptr);
  EXPECT_EQ(Last(), u"Capsule0000");
}

// 68 fixed bytes, the 6-character name (14 bytes) and the 40-character target (82 bytes).
TEST_F(Records, WritesThe164ByteRecordOfASixCharacterFileAndA40CharacterTarget) {
  Fmp Instance;
  Instance.Type = Type;
  std::u16string Text = u"PciRoot(0x0)/Pci(0x1F,0x0)/Ctrl(0x12345)";
  ASSERT_EQ(Text.size(), 40u);
  // No pass runs here to find the FMP instances, so the driver's handle list is filled by hand for
  // the target lookup.
  mFmpHandlesNow = static_cast<EFI_HANDLE*>(PoolAllocate(sizeof(EFI_HANDLE)));
  mFmpHandlesNow[0] = P.AddFmp(Instance, PathOf({{0x01, 0x01, 0x06, 0x00, 0x00, 0x1F}}), Text);
  mFmpHandleCountNow = 1;
  P.InstallPathToText();
  FMP_PAYLOAD Item = Payload();
  RecordCapsuleResult(Header(), &Item, 258, EFI_DEVICE_ERROR, u"fw.cap");
  PoolFree(mFmpHandlesNow);
  const fake::Variable* Record = Report(u"Capsule0000");
  ASSERT_NE(Record, nullptr);
  EXPECT_EQ(Record->Attributes, 0x7u);
  const std::vector<uint8_t>& R = Record->Data;
  ASSERT_EQ(R.size(), 164u);
  std::vector<uint8_t> Expected(68);
  Put32(Expected, 0, 164);
  PutGuid(Expected, 8, documented::FmpCapsule);
  // Year, month, day and hour of the EFI_TIME at offset 24; its other fields stay zero, which
  // relies on the fake platform's fixed clock.
  Put16(Expected, 24, 2026);
  Expected[26] = 12;
  Expected[27] = 23;
  Expected[28] = 22;
  Put64(Expected, 40, EFI_DEVICE_ERROR);
  Put16(Expected, 48, 1);
  Expected[50] = 2; // payload index 258, low 8 bits
  Expected[51] = 3;
  PutGuid(Expected, 52, Type);
  auto Name = Utf16Bytes(u"fw.cap");
  auto Target = Utf16Bytes(Text);
  Expected.insert(Expected.end(), Name.begin(), Name.end());
  Expected.insert(Expected.end(), Target.begin(), Target.end());
  EXPECT_EQ(R, Expected);
  EXPECT_EQ(Last(), u"Capsule0000");
}

TEST_F(Records, ThreePayloadsGiveThreeConsecutiveRecordsAndAnEmptyTargetWhenUnmatched) {
  SetLast(u"Capsule0010");
  std::vector<uint8_t> Image = {1, 2, 3};
  std::vector<uint8_t> C = FmpCapsuleOf(
      {PayloadOf(1, Type, 0, Image), PayloadOf(1, Type, 1, Image), PayloadOf(1, Type, 2, Image)});
  // The pass must end in a reset even though no FMP instance takes the payloads.
  EXPECT_TRUE(P.RunUntilReset([&] {
    ProcessCapsule(reinterpret_cast<const EFI_CAPSULE_HEADER*>(C.data()), C.size(), nullptr,
                   nullptr);
  }));
  for (int K = 0; K < 3; K++) {
    std::u16string Name = u"Capsule001" + std::u16string(1, u'1' + K);
    const fake::Variable* Record = Report(Name);
    ASSERT_NE(Record, nullptr);
    EXPECT_EQ(Record->Data[50], K);
    EXPECT_EQ(Status(Record), EFI_NOT_FOUND);
    EXPECT_EQ(Record->Data.size(), 72u); // both texts empty: one NUL each
  }
  EXPECT_EQ(Last(), u"Capsule0013");
}

TEST_F(Records, AFailedRecordLeavesCapsuleLastAndCapsuleMaxIsVolatile) {
  SetLast(u"Capsule0005");
  FMP_PAYLOAD Item = Payload();
  // With the first allocation failing no record is written, and CapsuleLast must not advance to
  // name a missing one.
  P.FailAllocationsAfter = 0;
  RecordCapsuleResult(Header(), &Item, 0, EFI_SUCCESS, nullptr);
  P.FailAllocationsAfter = -1;
  EXPECT_EQ(Last(), u"Capsule0005");
  SetCapsuleMax();
  const fake::Variable* Max = Report(u"CapsuleMax");
  ASSERT_NE(Max, nullptr);
  // Boot-service and runtime access without the non-volatile bit that the records' 0x7 includes.
  EXPECT_EQ(Max->Attributes, 0x6u);
  EXPECT_EQ(Max->Data, Utf16Bytes(u"Capsule0064", false));
}

} // namespace
} // namespace capfake
