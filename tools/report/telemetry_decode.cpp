// PTDT records and CPER records decoded field by field, with bounded reads.
#include "tools/report/telemetry_decode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/firmware_services/board_guids.h"
#include "tools/report/report_format.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

// Decodes two binary layouts into JSON: the records of a PTDT table, found by walking from length
// to length, and a CPER record, whose header gives the number of descriptors that locate its
// sections. Both go through Bytes, a view of one span that does the little-endian, GUID and text
// reads. Le and Guid do not check their range, so the decoders first establish that a fixed header
// fits and only then read its fields. Input that does not fit ends the walk or adds a "problem"
// text, and what was decoded before it is kept.
constexpr size_t kPtdtHeaderSize = 36;
// Type (2 bytes), length (2) and revision (1) fill these five bytes, so the walk can read all
// three once this many remain.
constexpr size_t kRecordMinLength = 5; // a walk ends at a record this short
constexpr size_t kEntryRecordHeader = 8;
// The head follows the 8-byte record header, so an entry's text starts at byte 48.
constexpr size_t kEntryHeadSize = 40;
constexpr size_t kInfoRecordHeader = 28;
constexpr size_t kCperHeaderSize = 128;
constexpr size_t kDescriptorSize = 72;
constexpr size_t kHwErrSectionHeaderSize = 28;
// HexText cuts longer data at this limit without a mark, giving at most 512 digits.
constexpr size_t kHexLimit = 256; // bytes shown of opaque data

// Bounded little-endian reads from one span of bytes.
class Bytes {
public:
  // Only a reference to the vector is kept, so the data must outlive the view. End is clamped to
  // the data; a Start at or past it gives a view of size 0.
  Bytes(const std::vector<uint8_t>& Data, size_t Start, size_t End)
      : mData(Data), mStart(Start), mEnd(std::min(End, Data.size())) {}
  size_t Size() const { return mEnd > mStart ? mEnd - mStart : 0; }
  bool Has(size_t Offset, size_t Count) const {
    // The subtraction form cannot overflow as Offset + Count could, and the first test keeps
    // Size() - Offset from wrapping below zero.
    return Offset <= Size() && Count <= Size() - Offset;
  }
  // The caller must have established that the range fits and that Count is at most 8. The lowest
  // address holds the lowest byte: 34 12 reads as 0x1234.
  uint64_t Le(size_t Offset, size_t Count) const {
    uint64_t Value = 0;
    for (size_t I = 0; I < Count; I++) {
      Value |= static_cast<uint64_t>(mData[mStart + Offset + I]) << (8 * I);
    }
    return Value;
  }
  std::string Guid(size_t Offset) const {
    EFI_GUID Value;
    // Copied out instead of cast, since the bytes may not be aligned for an EFI_GUID. As with Le,
    // the 16 bytes must be known to fit.
    std::memcpy(&Value, mData.data() + mStart + Offset, sizeof(Value));
    return emu::GuidText(Value);
  }
  bool GuidIs(size_t Offset, const EFI_GUID& Guid) const {
    // Unlike Guid, this checks its own range, so a GUID that does not fit simply does not match.
    return Has(Offset, sizeof(Guid)) &&
           std::memcmp(mData.data() + mStart + Offset, &Guid, sizeof(Guid)) == 0;
  }
  std::string HexText(size_t Offset, size_t Count) const {
    static const char* kDigits = "0123456789ABCDEF";
    std::string Out;
    for (size_t I = 0; I < Count && I < kHexLimit && Has(Offset + I, 1); I++) {
      const uint8_t B = mData[mStart + Offset + I];
      Out += kDigits[B >> 4];
      Out += kDigits[B & 15];
    }
    return Out;
  }
  // NUL-terminated UCS-2 from Offset, no further than Limit bytes; "terminated" tells whether
  // the NUL came within them.
  std::string Ucs2(size_t Offset, size_t Limit, bool* Terminated) const {
    std::u16string Text;
    *Terminated = false;
    // A unit is read only when both its bytes lie within Limit and the span. With a Limit of 5,
    // units at 0 and 2 are read and the odd last byte is ignored.
    for (size_t I = 0; I + 1 < Limit && Has(Offset + I, 2); I += 2) {
      const auto C = static_cast<char16_t>(Le(Offset + I, 2));
      if (C == 0) {
        *Terminated = true;
        break;
      }
      Text += C;
    }
    return Utf8(Text);
  }
  std::string Ascii(size_t Offset, size_t Count) const {
    std::string Text;
    for (size_t I = 0; I < Count && Has(Offset + I, 1); I++) {
      const auto C = static_cast<char>(mData[mStart + Offset + I]);
      if (C == 0) {
        break;
      }
      // Bytes outside printable ASCII become '?', so record data cannot put control characters
      // into the report.
      Text += (C >= 0x20 && C < 0x7F) ? C : '?';
    }
    return Text;
  }

private:
  const std::vector<uint8_t>& mData;
  size_t mStart;
  size_t mEnd;
};

// Null means the GUID is none of the four known types. Descriptor uses that result also to choose
// how to decode a section.
const char* InfoTypeName(const Bytes& B, size_t Offset) {
  if (B.GuidIs(Offset, gTelemetryInfoType0Guid)) {
    return "information type 0";
  }
  if (B.GuidIs(Offset, gTelemetryInfoType1Guid)) {
    return "information type 1";
  }
  if (B.GuidIs(Offset, gTelemetryInfoType2Guid)) {
    return "information type 2";
  }
  if (B.GuidIs(Offset, gTelemetryInfoType3Guid)) {
    return "information type 3";
  }
  return nullptr;
}

// The caller guarantees at least 48 bytes. A record of exactly 48 has no room for a terminator, so
// it gets an empty text and a problem.
Json EntryRecord(const Bytes& R) {
  Json Entry = Json::object();
  Entry["head"] = R.HexText(kEntryRecordHeader, kEntryHeadSize);
  bool Terminated = false;
  // R.Size() is more than what remains after the head; the range check inside Ucs2 stops the read
  // at the record's end.
  Entry["text"] = R.Ucs2(kEntryRecordHeader + kEntryHeadSize, R.Size(), &Terminated);
  if (!Terminated) {
    Entry["problem"] = "the text does not end inside the record";
  }
  return Entry;
}

// Adds to the Record the caller has begun. The fixed fields need at least 28 bytes, which the
// caller checks.
void InfoRecord(const Bytes& R, Json& Record) {
  Record["health-flag"] = R.Le(7, 1);
  Record["guid"] = R.Guid(8);
  if (const char* Name = InfoTypeName(R, 8)) {
    Record["information-type"] = Name;
  }
  const uint64_t DataOffset = R.Le(24, 4);
  Record["data-offset"] = DataOffset;
  // Both subtractions below rely on this test. In a 60-byte record with DataOffset 40, the device
  // text has bytes 28 to 39 and the adapter data the last 20. An offset of 28 means no text, and
  // one equal to the size means no adapter data.
  if (DataOffset < kInfoRecordHeader || DataOffset > R.Size()) {
    Record["problem"] = "DataOffset lies outside the record";
    return;
  }
  bool Terminated = false;
  Record["device-text"] = R.Ucs2(kInfoRecordHeader, DataOffset - kInfoRecordHeader, &Terminated);
  Record["adapter-data"] = R.HexText(DataOffset, R.Size() - DataOffset);
  // The boot-time fields that exit boot services writes into the first type's record.
  if (R.GuidIs(8, gTelemetryInfoType0Guid) && R.Has(DataOffset + 1, 18)) {
    Record["boot-time"] = {{"average-ns", R.Le(DataOffset + 1, 8)},
                           {"latest-ns", R.Le(DataOffset + 9, 8)},
                           {"count", R.Le(DataOffset + 17, 2)}};
  }
}

Json TimeStamp(const Bytes& H) {
  char Text[32];
  // Century counts from 1 (21 for the years 2000 to 2099), so the year is (century - 1) * 100.
  const unsigned Century = static_cast<unsigned>(H.Le(31, 1));
  // Century 21 and year 25 give 20 * 100 + 25 = 2025. A century of 0 is treated like 1, so the
  // unsigned subtraction does not wrap.
  const unsigned Year = (Century > 0 ? Century - 1 : 0) * 100 + static_cast<unsigned>(H.Le(30, 1));
  // One-byte inputs bound the text: the year reaches at most 25655 and the other fields 255, which
  // makes 25 characters and fits the buffer.
  std::snprintf(Text, sizeof(Text), "%04u-%02u-%02u %02u:%02u:%02u", Year,
                static_cast<unsigned>(H.Le(29, 1)), static_cast<unsigned>(H.Le(28, 1)),
                static_cast<unsigned>(H.Le(26, 1)), static_cast<unsigned>(H.Le(25, 1)),
                static_cast<unsigned>(H.Le(24, 1)));
  return {{"seconds", H.Le(24, 1)}, {"minutes", H.Le(25, 1)}, {"hours", H.Le(26, 1)},
          {"flags", H.Le(27, 1)},   {"day", H.Le(28, 1)},     {"month", H.Le(29, 1)},
          {"year", H.Le(30, 1)},    {"century", H.Le(31, 1)}, {"text", Text}};
}

// The section a telemetry record stored: its 28-byte header, then its device text.
Json TelemetrySection(const Bytes& S) {
  Json Section = Json::object();
  // A section too short for the fixed fields is still shown as raw hex.
  if (!S.Has(0, kHwErrSectionHeaderSize)) {
    Section["problem"] = "shorter than its 28-byte header";
    Section["bytes"] = S.HexText(0, S.Size());
    return Section;
  }
  Section["record-length"] = S.Le(0, 2);
  Section["record-revision"] = S.Le(2, 1);
  Section["health-flag"] = S.Le(7, 1);
  Section["guid"] = S.Guid(8);
  Section["data-offset"] = S.Le(24, 4);
  bool Terminated = false;
  Section["device-text"] =
      S.Ucs2(kHwErrSectionHeaderSize, S.Size() - kHwErrSectionHeaderSize, &Terminated);
  // A section of exactly 28 bytes has no text at all, which is not reported as a problem.
  if (!Terminated && S.Size() > kHwErrSectionHeaderSize) {
    Section["problem"] = "the device text does not end inside the section";
  }
  return Section;
}

// The caller must have checked that all 72 descriptor bytes at Offset lie inside Record.
Json Descriptor(const std::vector<uint8_t>& Record, size_t Offset) {
  const Bytes D(Record, Offset, Offset + kDescriptorSize);
  Json Item = {{"section-offset", D.Le(0, 4)},   {"section-length", D.Le(4, 4)},
               {"revision", Hex(D.Le(8, 2), 4)}, {"validation-bits", D.Le(10, 1)},
               {"flags", D.Le(12, 4)},           {"section-type", D.Guid(16)},
               {"fru-id", D.Guid(32)},           {"severity", D.Le(48, 4)},
               {"fru-text", D.Ascii(52, 20)}};
  if (const char* Name = InfoTypeName(D, 16)) {
    Item["section-type-name"] = Name;
  }
  const uint64_t Start = D.Le(0, 4);
  const uint64_t Length = D.Le(4, 4);
  // Testing Start first keeps the subtraction from wrapping. In a 300-byte record, a start of 200
  // with length 120 fails because only 100 bytes remain. The descriptor's own fields are still
  // returned.
  if (Start > Record.size() || Length > Record.size() - Start) {
    Item["problem"] = "the section lies outside the record";
    return Item;
  }
  const Bytes Body(Record, Start, Start + Length);
  // The section type GUID decides: a known information type is decoded field by field, and
  // anything else is shown as hex.
  if (InfoTypeName(D, 16) != nullptr) {
    Item["section"] = TelemetrySection(Body);
  } else {
    Item["section"] = {{"bytes", Body.HexText(0, Body.Size())}};
  }
  return Item;
}

} // namespace

// Starts after the table header, so a table shorter than 36 + 5 = 41 bytes gives an empty list.
Json DecodePtdtRecords(const std::vector<uint8_t>& Table) {
  Json Records = Json::array();
  size_t Offset = kPtdtHeaderSize;
  while (Offset + kRecordMinLength <= Table.size()) {
    const Bytes Head(Table, Offset, Table.size());
    const auto Type = Head.Le(0, 2);
    const auto Length = Head.Le(2, 2);
    // The length is the only way to the next record, so a bad one ends the walk and keeps the
    // records found so far. Refusing small values also means that Offset always advances.
    if (Length <= kRecordMinLength || Length > Head.Size()) {
      break;
    }
    // Head reaches to the table's end so that the length could be tested; R stops at this record,
    // which keeps its fields from reading into the next one.
    const Bytes R(Table, Offset, Offset + Length);
    Json Record = {
        {"offset", Offset}, {"type", Type}, {"length", Length}, {"revision", R.Le(4, 1)}};
    // A record of another type, or one too short for its type's fixed part, keeps only the four
    // common fields.
    if (Type == 0 && Length >= kEntryRecordHeader + kEntryHeadSize) {
      Record["entry"] = EntryRecord(R);
    } else if (Type == 1 && Length >= kInfoRecordHeader) {
      InfoRecord(R, Record);
    }
    Records.push_back(Record);
    Offset += Length;
  }
  return Records;
}

Json DecodeCper(const std::vector<uint8_t>& Record) {
  const Bytes H(Record, 0, Record.size());
  Json Out = Json::object();
  // Every fixed read below lies within these 128 bytes. A shorter record returns the problem
  // alone, without a "sections" key.
  if (!H.Has(0, kCperHeaderSize)) {
    Out["problem"] = "shorter than the 128-byte record header";
    return Out;
  }
  Out["signature"] = H.Ascii(0, 4);
  Out["revision"] = Hex(H.Le(4, 2), 4);
  Out["signature-end"] = Hex(H.Le(6, 4), 8);
  Out["section-count"] = H.Le(10, 2);
  Out["severity"] = H.Le(12, 4);
  Out["validation-bits"] = H.Le(16, 4);
  Out["record-length"] = H.Le(20, 4);
  Out["time-stamp"] = TimeStamp(H);
  Out["platform-id"] = H.Guid(32);
  Out["partition-id"] = H.Guid(48);
  Out["creator-id"] = H.Guid(64);
  Out["notification-type"] = H.Guid(80);
  Out["record-id"] = H.Le(96, 8);
  Out["flags"] = H.Le(104, 4);
  Out["persistence-info"] = H.Le(108, 8);
  // A mismatch is noted but decoding goes on, since the reads are bounded by the actual size and
  // not by this field.
  if (H.Le(20, 4) != Record.size()) {
    Out["problem"] = "RecordLength differs from the variable's size";
  }
  Json Sections = Json::array();
  const uint64_t Count = H.Le(10, 2);
  for (uint64_t I = 0; I < Count; I++) {
    const size_t Offset = kCperHeaderSize + I * kDescriptorSize;
    // The count comes from the record, so each descriptor is checked before use. With 300 bytes
    // and a count of 3, those at 128 and 200 fit, while the one at 272 would end at 344 and stops
    // the loop.
    if (!H.Has(Offset, kDescriptorSize)) {
      Out["problem"] = "section descriptors run past the record";
      break;
    }
    Sections.push_back(Descriptor(Record, Offset));
  }
  Out["sections"] = Sections;
  return Out;
}

} // namespace dxe_tools
