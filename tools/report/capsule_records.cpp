// Capsule result records: the 48-byte header (total size, GUID, time processed, status), for
// firmware-management capsules the 20-byte FMP part, then the file name and target texts.
#include "tools/report/capsule_records.h"

#include <cstring>
#include <optional>

#include "common/firmware_services/layouts/capsule.h"
#include "tools/report/report_format.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

// Reads Size bytes, lowest first, so 0x44 0x00 at Offset gives 0x44. There is no bounds check
// here: the caller must have made sure that Offset + Size lies within D, and Size may be at most
// 8.
uint64_t Le(const std::vector<uint8_t>& D, size_t Offset, size_t Size) {
  uint64_t Value = 0;
  for (size_t I = 0; I < Size; I++) {
    Value |= uint64_t{D[Offset + I]} << (8 * I);
  }
  return Value;
}

// Copies the bytes out rather than casting the pointer, since the offset need not be aligned for
// an EFI_GUID. The caller guarantees 16 bytes from Offset.
EFI_GUID GuidAt(const std::vector<uint8_t>& D, size_t Offset) {
  EFI_GUID G;
  std::memcpy(&G, D.data() + Offset, sizeof(G));
  return G;
}

// A NUL-ended UCS-2 text from Offset; none when no NUL lies inside the bytes.
std::optional<std::u16string> TextAt(const std::vector<uint8_t>& D, size_t& Offset, size_t End) {
  std::u16string Text;
  for (; Offset + 2 <= End; Offset += 2) {
    auto Unit = static_cast<char16_t>(Le(D, Offset, 2));
    if (Unit == 0) {
      // Steps over the NUL, so that Offset is where the next text starts. DecodeRecord relies on
      // this to read the target right after the file name.
      Offset += 2;
      return Text;
    }
    Text += Unit;
  }
  return std::nullopt;
}

bool Named(const emu::Variable& V, const char16_t* Name) {
  return V.Name == Name;
}

// Accepts "Capsule" and four upper-case hex digits: "Capsule000A" passes, "Capsule000a" does not.
// "CapsuleLast" also has 11 characters and the same prefix, so it is the digit test that keeps it
// out.
bool IsRecordName(const std::u16string& Name) {
  if (Name.size() != 11 || Name.compare(0, 7, u"Capsule") != 0) {
    return false;
  }
  for (size_t I = 7; I < 11; I++) {
    char16_t C = Name[I];
    if (!((C >= u'0' && C <= u'9') || (C >= u'A' && C <= u'F'))) {
      return false;
    }
  }
  return true;
}

// Decodes as far as the bytes allow. When a later check fails, the fields read so far stay in the
// result beside "malformed", so a reader must test for that key first.
Json DecodeRecord(const std::vector<uint8_t>& D) {
  if (D.size() < sizeof(EFI_CAPSULE_RESULT_VARIABLE_HEADER)) {
    return {{"malformed", "shorter than the 48-byte record header"}};
  }
  uint64_t Total = Le(D, 0, 4);
  Json Out;
  Out["total-size"] = Total;
  // From here on Total is the limit for every read, so it must fit in the variable and cover the
  // header. Bytes after Total are ignored.
  if (Total > D.size() || Total < sizeof(EFI_CAPSULE_RESULT_VARIABLE_HEADER)) {
    Out["malformed"] = "total size outside the variable";
    return Out;
  }
  // The header's offsets follow from its layout: GUID at 8, time at 24, status at 40, and 40 + 8
  // gives the 48 bytes.
  EFI_GUID Capsule = GuidAt(D, 8);
  Out["capsule-guid"] = emu::GuidText(Capsule);
  char Time[40];
  std::snprintf(Time, sizeof(Time), "%04u-%02u-%02uT%02u:%02u:%02u",
                static_cast<unsigned>(Le(D, 24, 2)), D[26], D[27], D[28], D[29], D[30]);
  Out["processed"] = Time;
  Out["status"] = StatusText(Le(D, 40, 8));
  size_t At = sizeof(EFI_CAPSULE_RESULT_VARIABLE_HEADER);
  // Records of other capsule types end with the common header; whatever follows it is not
  // interpreted.
  if (std::memcmp(&Capsule, &EFI_FIRMWARE_MANAGEMENT_CAPSULE_ID_GUID, sizeof(EFI_GUID)) != 0) {
    return Out;
  }
  // With the 48-byte header and the 20-byte FMP part, a total of 60 stops here and 68 goes on to
  // the texts.
  if (Total < At + sizeof(EFI_CAPSULE_RESULT_VARIABLE_FMP)) {
    Out["malformed"] = "total size ends inside the FMP part";
    return Out;
  }
  Out["fmp-version"] = Le(D, At, 2);
  Out["payload-index"] = D[At + 2];
  Out["image-index"] = D[At + 3];
  Out["image-type"] = emu::GuidText(GuidAt(D, At + 4));
  At += sizeof(EFI_CAPSULE_RESULT_VARIABLE_FMP);
  auto FileName = TextAt(D, At, Total);
  // The two calls share At, so the order matters: the target is looked for only after the file
  // name has moved At past its NUL.
  auto Target = FileName ? TextAt(D, At, Total) : std::nullopt;
  if (!Target) {
    Out["malformed"] = "file name or target without an ending NUL inside the record";
    return Out;
  }
  Out["file-name"] = Utf8(*FileName);
  Out["target"] = Utf8(*Target);
  return Out;
}

} // namespace

bool IsCapsuleResultVariable(const emu::Variable& V) {
  return std::memcmp(&V.Guid, &EFI_CAPSULE_REPORT_GUID, sizeof(EFI_GUID)) == 0 &&
         (IsRecordName(V.Name) || Named(V, u"CapsuleLast") || Named(V, u"CapsuleMax"));
}

// Expects a variable that IsCapsuleResultVariable accepted. Any name that is not a record name is
// decoded as plain text, without looking at it again.
Json DecodeCapsuleResultVariable(const emu::Variable& V) {
  if (IsRecordName(V.Name)) {
    return DecodeRecord(V.Data);
  }
  // CapsuleLast and CapsuleMax hold a record name, "Capsule" and four hex digits, no NUL.
  if (V.Data.size() % 2 != 0) {
    return {{"malformed", "odd length for UCS-2 text"}};
  }
  std::u16string Text;
  for (size_t I = 0; I < V.Data.size(); I += 2) {
    Text += static_cast<char16_t>(Le(V.Data, I, 2));
  }
  return {{"names", Utf8(Text)}};
}

} // namespace dxe_tools
