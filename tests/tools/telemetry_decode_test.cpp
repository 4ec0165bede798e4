// The report's decoders of the telemetry layouts, against records laid out byte by byte from the
// CPER and PTDT tables: every field where the layout puts it, and what does not fit named.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/telemetry_guids.h"
#include "tools/report/telemetry_decode.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& Out, size_t Offset, uint64_t Value, size_t Count) {
  for (size_t I = 0; I < Count; I++) {
    Out[Offset + I] = static_cast<uint8_t>(Value >> (8 * I));
  }
}

void PutGuid(Bytes& Out, size_t Offset, const EFI_GUID& Guid) {
  std::memcpy(Out.data() + Offset, &Guid, sizeof(Guid));
}

void PutText(Bytes& Out, size_t Offset, const std::u16string& Text) {
  std::memcpy(Out.data() + Offset, Text.c_str(), 2 * Text.size() + 2);
}

// A record of 200 CPER bytes and a 54-byte section: 28-byte header and "PciRoot(0x0)".
Bytes CperRecord() {
  Bytes R(254, 0);
  std::memcpy(R.data(), "CPER", 4);
  Put(R, 4, 0x0101, 2);
  Put(R, 6, 0xFFFFFFFF, 4);
  Put(R, 10, 1, 2);
  Put(R, 12, 3, 4);
  Put(R, 16, 1, 4);
  Put(R, 20, 254, 4);
  const uint8_t Stamp[] = {30, 20, 10, 0, 15, 3, 24, 21}; // 2024-03-15 10:20:30
  std::memcpy(R.data() + 24, Stamp, 8);
  PutGuid(R, 80, documented::BootNotificationType);
  Put(R, 96, 7, 8);
  Put(R, 128, 200, 4);
  Put(R, 132, 54, 4);
  Put(R, 136, 0x0100, 2);
  Put(R, 140, 1, 4);
  PutGuid(R, 144, documented::InfoType0);
  Put(R, 176, 3, 4);
  Put(R, 200, 150, 2);
  R[202] = 1;
  PutGuid(R, 208, documented::InfoType0);
  Put(R, 224, 54, 4);
  PutText(R, 228, u"PciRoot(0x0)");
  return R;
}

TEST(TelemetryDecode, CperHeaderDescriptorAndSection) {
  const auto C = dxe_tools::DecodeCper(CperRecord());
  EXPECT_EQ(C["signature"], "CPER");
  EXPECT_EQ(C["revision"], "0x0101");
  EXPECT_EQ(C["section-count"], 1);
  EXPECT_EQ(C["record-length"], 254);
  EXPECT_EQ(C["time-stamp"]["text"], "2024-03-15 10:20:30");
  EXPECT_EQ(C["time-stamp"]["century"], 21);
  EXPECT_EQ(C["notification-type"], "3D61A466-AB40-409A-A698-F362D464B38F");
  EXPECT_EQ(C["record-id"], 7);
  EXPECT_FALSE(C.contains("problem"));
  ASSERT_EQ(C["sections"].size(), 1u);
  const auto& S = C["sections"][0];
  EXPECT_EQ(S["section-offset"], 200);
  EXPECT_EQ(S["section-length"], 54);
  EXPECT_EQ(S["section-type"], "93A41C2F-A09F-E7C2-AC1F-F2488F03EEC3");
  EXPECT_EQ(S["severity"], 3);
  EXPECT_EQ(S["section"]["record-length"], 150);
  EXPECT_EQ(S["section"]["data-offset"], 54);
  EXPECT_EQ(S["section"]["device-text"], "PciRoot(0x0)");
}

TEST(TelemetryDecode, WhatDoesNotFitIsNamedNotRead) {
  const struct {
    const char* Name;
    size_t Keep;          // bytes of the record kept
    size_t Offset, Value; // a field overwritten (Offset 0: none)
    const char* Problem;
  } Cases[] = {
      {"header cut", 100, 0, 0, "shorter than the 128-byte record header"},
      {"descriptor cut", 150, 0, 0, "section descriptors run past the record"},
      {"count too large", 254, 10, 40, "section descriptors run past the record"},
      {"length differs", 254, 20, 999, "RecordLength differs from the variable's size"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Bytes R = CperRecord();
    if (Case.Offset != 0) {
      Put(R, Case.Offset, Case.Value, 2);
    }
    R.resize(Case.Keep);
    EXPECT_EQ(dxe_tools::DecodeCper(R)["problem"], Case.Problem);
  }
  Bytes Outside = CperRecord();
  Put(Outside, 132, 60, 4); // the section runs 6 bytes past the record
  EXPECT_EQ(dxe_tools::DecodeCper(Outside)["sections"][0]["problem"],
            "the section lies outside the record");
}

// A PTDT body: one entry record ("CPU0") and one first-type information record whose device
// text runs to its DataOffset and whose boot-time fields follow it.
TEST(TelemetryDecode, PtdtEntriesAndInformationRecords) {
  Bytes T(36 + 58 + 28 + 26 + 19, 0);
  std::memcpy(T.data(), "PTDT", 4);
  Put(T, 36, 0, 2);
  Put(T, 38, 58, 2);
  T[40] = 1;
  T[44] = 0xA5;
  PutText(T, 84, u"CPU0");
  const size_t I = 36 + 58;
  Put(T, I, 1, 2);
  Put(T, I + 2, 28 + 26 + 19, 2);
  T[I + 4] = 1;
  PutGuid(T, I + 8, documented::InfoType0);
  Put(T, I + 24, 54, 4);
  PutText(T, I + 28, u"PciRoot(0x0)");
  Put(T, I + 54 + 1, 1100, 8);
  Put(T, I + 54 + 9, 2000, 8);
  Put(T, I + 54 + 17, 10, 2);
  const auto Records = dxe_tools::DecodePtdtRecords(T);
  ASSERT_EQ(Records.size(), 2u);
  EXPECT_EQ(Records[0]["entry"]["text"], "CPU0");
  EXPECT_EQ(Records[0]["entry"]["head"].get<std::string>().substr(0, 2), "A5");
  EXPECT_EQ(Records[1]["device-text"], "PciRoot(0x0)");
  EXPECT_EQ(Records[1]["boot-time"]["average-ns"], 1100);
  EXPECT_EQ(Records[1]["boot-time"]["latest-ns"], 2000);
  EXPECT_EQ(Records[1]["boot-time"]["count"], 10);
  Put(T, I + 24, 500, 4); // DataOffset past the record
  EXPECT_EQ(dxe_tools::DecodePtdtRecords(T)[1]["problem"], "DataOffset lies outside the record");
}

} // namespace
