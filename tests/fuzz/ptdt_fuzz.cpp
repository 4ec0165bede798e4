// A boot's telemetry road from ready to boot to exit boot services, on outside data: the records
// earlier boots left in HwErrRec####, "MotherBoardHealth", the FPDT's boot table and the telemetry
// table the firmware hands back, of any content. Stale-record deletion removes exactly the records
// of the telemetry types up to the first gap; the first pass and the exit-boot-services handler
// read and patch only inside the table, and the handler allocates nothing.
//
// Input: a control byte (bits 0-2 the number of stored records, bit 3 "MotherBoardHealth"
// present, bit 4 an FPDT present, bit 5 a gap after the first stored record, bit 6 the variable
// store's query fails); per stored record a size byte and a section-type byte (0-3 the telemetry
// types, others a foreign type); 18 bytes of health (average u64, count u16, boot time u64); then
// the table, in a buffer of exactly the Length it declares (cut to the input, never shorter than
// a header), named "PTDT".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/telemetry/motherboard_health.h"
#include "tests/unit/telemetry/fake_telemetry.cpp"
#include "tests/unit/telemetry/telemetry_fixture.h"

namespace {

[[noreturn]] void Fail(const char* What) {
  std::fprintf(stderr, "ptdt_fuzz: %s\n", What);
  std::abort();
}

constexpr size_t kHealthBytes = 18;
constexpr size_t kSectionTypeOffset = 144; // record header 128 + descriptor's section type at 16
constexpr size_t kStoredRecordSize = 228;

const EFI_GUID* StoredType(uint8_t Selector) {
  static const EFI_GUID* const Types[] = {&documented::InfoType0, &documented::InfoType1,
                                          &documented::InfoType2, &documented::InfoType3,
                                          &documented::BootNotificationType};
  return Types[Selector < 4 ? Selector : 4];
}

std::u16string RecordName(unsigned Index) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "HwErrRec%04X", Index);
  return std::u16string(Text, Text + std::strlen(Text));
}

uint64_t Read64(const uint8_t* Data) {
  uint64_t Value;
  std::memcpy(&Value, Data, 8);
  return Value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) {
    return 0;
  }
  const uint8_t Control = Data[0];
  const unsigned Stored = Control & 7;
  const bool Gap = (Control & 0x20) != 0;
  size_t At = 1;
  if (Size < At + 2 * Stored + kHealthBytes + 8) {
    return 0;
  }
  telemetry_test::Board B;
  const EFI_GUID& HwErr = documented::HardwareErrorVariable;

  // Records of earlier boots: a record is stale when it is long enough to hold its section type
  // and that type is one of the telemetry types; the walk stops at the first missing index.
  std::vector<bool> ExpectKept;
  for (unsigned I = 0; I < Stored; I++, At += 2) {
    const size_t Length = Data[At] == 0 ? 1 : Data[At];
    fake::Bytes Record(kStoredRecordSize, 0x5C);
    const fake::Bytes Type = fake::GuidBytes(*StoredType(Data[At + 1]));
    std::copy(Type.begin(), Type.end(), Record.begin() + kSectionTypeOffset);
    Record.resize(Length);
    const unsigned Index = (Gap && I > 0) ? I + 1 : I;
    B.SetVariable(RecordName(Index), HwErr, Record, 0xF);
    const bool Reached = !(Gap && I > 0);
    const bool Stale = Length >= kSectionTypeOffset + 16 && Data[At + 1] < 4;
    ExpectKept.push_back(!Reached || !Stale);
  }
  if ((Control & 0x08) != 0) {
    fake::Bytes Health(Data + At, Data + At + 10);
    Health.resize(16, 0);
    B.SetVariable(u"MotherBoardHealth", documented::MotherBoardHealthVariable, Health, 0x7);
  }
  fake::Bytes BootTable = {'F', 'B', 'P', 'T', 56, 0, 0, 0, 2, 0, 48, 2};
  BootTable.resize(32, 0);
  fake::Append(BootTable, fake::Le(Read64(Data + At + 10), 8));
  BootTable.resize(56, 0);
  if ((Control & 0x10) != 0) {
    fake::Bytes Fpdt = {'F', 'P', 'D', 'T', 52, 0, 0, 0};
    Fpdt.resize(36, 0);
    fake::Append(Fpdt, {0, 0, 16, 1, 0, 0, 0, 0});
    fake::Append(Fpdt, fake::Le(reinterpret_cast<uintptr_t>(BootTable.data()), 8));
    B.AddFirmwareTable(Fpdt);
  }
  if ((Control & 0x40) != 0) {
    B.QueryStatus = EFI_UNSUPPORTED;
  }
  At += kHealthBytes;

  if (DeleteStaleHwErrRecords() != EFI_SUCCESS) {
    Fail("deleting stale records failed on a store that does not fail");
  }
  for (unsigned I = 0; I < Stored; I++) {
    const unsigned Index = (Gap && I > 0) ? I + 1 : I;
    if ((B.Var(RecordName(Index), HwErr) != nullptr) != ExpectKept[I]) {
      Fail(ExpectKept[I] ? "a record that is not stale was deleted" : "a stale record was kept");
    }
  }
  if (!B.Pool.empty()) {
    Fail("pool left over after deleting stale records");
  }

  // A table always has its header; its Length may say anything up to the bytes that follow.
  const uint8_t* Table = Data + At;
  const size_t TableSize = Size - At;
  uint32_t Length;
  std::memcpy(&Length, Table + 4, 4);
  const size_t Bytes = Length < TableSize ? Length : TableSize;
  fake::Bytes Installed(Table, Table + Bytes);
  if (Installed.size() < 36) {
    Installed.resize(36, 0);
  }
  std::memcpy(Installed.data(), "PTDT", 4);
  if (Length > Installed.size()) {
    uint32_t Cut = static_cast<uint32_t>(Installed.size());
    std::memcpy(Installed.data() + 4, &Cut, 4);
  }
  const size_t InstalledSize = Installed.size();
  uint32_t InstalledLength;
  std::memcpy(&InstalledLength, Installed.data() + 4, 4);
  B.Installed[B.NextKey++] = std::move(Installed);
  B.RebuildRoot();
  WriteHwErrRecords(B.InstalledPtdt());

  const int Allocations = B.Allocations;
  const int Locates = B.LocateProtocolCalls;
  // The reservation outlives the later pass: boot-services memory that is not freed inside exit
  // boot services.
  void* const Reserved = mReservedHwErrRecord;
  MotherBoardHealthStatusHandler(EFI_PROGRESS_CODE, 0x03101019, 0, nullptr, nullptr);
  if (B.Allocations != Allocations || B.LocateProtocolCalls != Locates) {
    Fail("exit boot services allocated or called a boot service");
  }
  if (B.Unregistered.size() != 1) {
    Fail("the handler did not unregister itself");
  }
  const fake::Bytes* After = B.Ptdt();
  uint32_t LengthAfter = 0;
  std::memcpy(&LengthAfter, After->data() + 4, 4);
  if (After->size() != InstalledSize || LengthAfter != InstalledLength) {
    Fail("the table's Length was changed");
  }
  if (B.Pool.size() != (Reserved != nullptr ? 1u : 0u) ||
      (Reserved != nullptr && B.Pool.count(Reserved) == 0)) {
    Fail("pool left over");
  }
  return 0;
}
