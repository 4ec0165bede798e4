// Decoding of capsule result variables: a whole FMP record field by field, and records whose
// sizes or texts do not fit their variable.
#include <gtest/gtest.h>

#include <cstring>

#include "tools/report/capsule_records.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 39B68C46-F7FB-441B-B6EC-16B0F69821F3, the capsule-report GUID.
constexpr uint8_t kReportGuid[16] = {0x46, 0x8C, 0xB6, 0x39, 0xFB, 0xF7, 0x1B, 0x44,
                                     0xB6, 0xEC, 0x16, 0xB0, 0xF6, 0x98, 0x21, 0xF3};

// A record of 76 bytes: header, FMP part, file name "A", target "" (48 + 20 + 4 + 2 + 2 pad).
Bytes FmpRecord() {
  Bytes R = {76, 0, 0, 0, 0, 0, 0, 0,
             // 6DCBD5ED-E82D-4C44-BDA1-7194199AD92A
             0xED, 0xD5, 0xCB, 0x6D, 0x2D, 0xE8, 0x44, 0x4C, 0xBD, 0xA1, 0x71, 0x94, 0x19, 0x9A,
             0xD9, 0x2A,
             // 2026-12-23 10:20:30
             0xEA, 0x07, 12, 23, 10, 20, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0,
             // EFI_DEVICE_ERROR
             7, 0, 0, 0, 0, 0, 0, 0x80,
             // FMP part: version 1, payload 1, image index 2, image type 01..10
             1, 0, 1, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
             // "A", ""
             'A', 0, 0, 0, 0, 0, 0, 0};
  return R;
}

emu::Variable Record(const std::u16string& Name, Bytes Data) {
  emu::Variable V;
  V.Name = Name;
  std::memcpy(&V.Guid, kReportGuid, 16);
  V.Data = std::move(Data);
  return V;
}

TEST(CapsuleRecords, AWholeFmpRecordIsDecodedFieldByField) {
  emu::Variable V = Record(u"Capsule000A", FmpRecord());
  ASSERT_TRUE(dxe_tools::IsCapsuleResultVariable(V));
  auto D = dxe_tools::DecodeCapsuleResultVariable(V);
  EXPECT_FALSE(D.contains("malformed")) << D.dump();
  EXPECT_EQ(D["total-size"], 76);
  EXPECT_EQ(D["capsule-guid"], "6DCBD5ED-E82D-4C44-BDA1-7194199AD92A");
  EXPECT_EQ(D["processed"], "2026-12-23T10:20:30");
  EXPECT_EQ(D["status"], "EFI_DEVICE_ERROR");
  EXPECT_EQ(D["payload-index"], 1);
  EXPECT_EQ(D["image-index"], 2);
  EXPECT_EQ(D["image-type"], "04030201-0605-0807-090A-0B0C0D0E0F10");
  EXPECT_EQ(D["file-name"], "A");
  EXPECT_EQ(D["target"], "");
}

TEST(CapsuleRecords, RecordsThatDoNotFitTheirVariableAreMalformed) {
  const struct {
    const char* What;
    size_t Keep;      // bytes of the record kept
    uint8_t TotalLow; // the total-size field's low byte
  } Cases[] = {
      {"shorter than the header", 40, 76},
      {"total size past the variable", 76, 200},
      {"total size ends in the FMP part", 76, 60},
      {"target text without its NUL", 76, 72},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    Bytes Data = FmpRecord();
    Data[0] = C.TotalLow;
    Data.resize(C.Keep);
    auto D = dxe_tools::DecodeCapsuleResultVariable(Record(u"Capsule0000", Data));
    EXPECT_TRUE(D.contains("malformed")) << D.dump();
  }
}

TEST(CapsuleRecords, OnlyTheReportVariablesAreRecognised) {
  EXPECT_TRUE(dxe_tools::IsCapsuleResultVariable(Record(u"CapsuleLast", {})));
  EXPECT_TRUE(dxe_tools::IsCapsuleResultVariable(Record(u"CapsuleMax", {})));
  EXPECT_FALSE(dxe_tools::IsCapsuleResultVariable(Record(u"Capsule00G0", {})));
  EXPECT_FALSE(dxe_tools::IsCapsuleResultVariable(Record(u"Capsule00001", {})));
  emu::Variable Other = Record(u"Capsule0000", {});
  Other.Guid.Data1 ^= 1;
  EXPECT_FALSE(dxe_tools::IsCapsuleResultVariable(Other));
}

} // namespace
