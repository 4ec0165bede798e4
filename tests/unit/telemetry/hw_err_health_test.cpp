// Hardware error records in their two passes and the motherboard-health update at exit boot
// services: stale-record deletion, the CPER bytes, the time stamp, the averages, the progress
// codes, and an exit-boot-services pass that allocates nothing and calls no boot service.
#include <gtest/gtest.h>

#include "board/telemetry/motherboard_health.h"
#include "tests/unit/telemetry/telemetry_fixture.h"

namespace telemetry_test {
namespace {

// Drives the hardware error records and the health update through the calls the firmware makes:
// publish a telemetry table, run WriteHwErrRecords over it, then deliver the exit-boot-services
// progress code. The first pass stores some records at once and prepares the first-type record
// that the status handler may store later, so a test of the handler's full work needs the
// publication and the first pass before it. ExpectedCper builds the expected variable
// independently from the source record, and HealthBoard does the preparation for the health tests.
// Results are read back from the fake's variables, pool and installed table.
const EFI_GUID& HwErr() {
  return documented::HardwareErrorVariable;
}

// A stored record whose first section type is Type.
Bytes StoredRecord(const EFI_GUID& Type, size_t Size = 228) {
  // 228 bytes are a 128-byte record header, a 72-byte section descriptor and 28 bytes of section.
  // The section type is 16 bytes into the descriptor, at 144 to 159, so a record of 159 bytes
  // lacks its last byte.
  Bytes R(228, 0);
  Bytes G = fake::GuidBytes(Type);
  std::copy(G.begin(), G.end(), R.begin() + 144);
  R.resize(Size); // a shorter record is cut inside its section type
  return R;
}

// The variable that an information record becomes, laid out field by field.
Bytes ExpectedCper(const Bytes& Record, uint64_t Index, const Bytes& Stamp) {
  // Little-endian at bytes 24 to 27. A record with a 28-byte header and 26 bytes before its data
  // has DataOffset 54, which makes a variable of 254 bytes.
  const uint32_t DataOffset = Record[24] | Record[25] << 8 | Record[26] << 16 | Record[27] << 24;
  Bytes Uuid;
  // The UUID of the fake's SMBIOS system-information structure, expected twice in the header.
  for (int I = 0; I < 16; I++) {
    Uuid.push_back(static_cast<uint8_t>(I));
  }
  Bytes C = {'C', 'P', 'E', 'R'};
  Append(C, Le(0x0101, 2));
  Append(C, Le(0xFFFFFFFF, 4));
  Append(C, Le(1, 2));
  Append(C, Le(3, 4));
  Append(C, Le(1, 4));
  Append(C, Le(200 + DataOffset, 4));
  Append(C, Stamp);
  Append(C, Uuid);
  Append(C, Bytes(16, 0));
  Append(C, Uuid);
  Append(C, fake::GuidBytes(documented::BootNotificationType));
  // The record's identifier equals the number in the variable's name: 2 for HwErrRec0002.
  Append(C, Le(Index, 8));
  // Reaches byte 128, where the section descriptor starts; it ends at byte 200, the section offset
  // written next.
  Append(C, Bytes(4 + 8 + 12, 0));
  Append(C, Le(200, 4));
  Append(C, Le(DataOffset, 4));
  Append(C, Le(0x0100, 2));
  Append(C, {0, 0});
  Append(C, Le(1, 4));
  Append(C, Bytes(Record.begin() + 8, Record.begin() + 24));
  Append(C, Bytes(16, 0));
  Append(C, Le(3, 4));
  Append(C, Bytes(20, 0));
  // Bytes 5 and 6 of the source record are expected as zero, whatever they held.
  Append(C, {Record[2], Record[3], Record[4], 0, 0, 0, 0, Record[7]});
  Append(C, Bytes(Record.begin() + 8, Record.begin() + 28));
  // Stops at DataOffset: the record's data is not carried, although the length copied from bytes 2
  // and 3 still counts it.
  Append(C, Bytes(Record.begin() + 28, Record.begin() + DataOffset));
  return C;
}

// 2024-05-06 07:08:09 as the time stamp stores it.
const Bytes kStamp = {9, 8, 7, 0, 6, 5, 24, 21};

// Calls the handler directly with the one type and code that make it do its work.
EFI_STATUS ExitBootServices() {
  return MotherBoardHealthStatusHandler(EFI_PROGRESS_CODE, 0x03101019, 0, nullptr, nullptr);
}

TEST(HwErrRec, StaleRecordsOfTheInformationTypesGoUpToTheFirstGap) {
  Board B;
  B.SetVariable(u"HwErrRec0000", HwErr(), StoredRecord(documented::InfoType1), 0xF);
  B.SetVariable(u"HwErrRec0001", HwErr(), StoredRecord(documented::Acpi20Table), 0xF);
  B.SetVariable(u"HwErrRec0002", HwErr(), StoredRecord(documented::InfoType3), 0xF);
  // One byte short of the end of the section type, so the type cannot be read; the record is kept
  // and the walk goes on.
  B.SetVariable(u"HwErrRec0003", HwErr(), StoredRecord(documented::InfoType0, 159), 0xF);
  B.SetVariable(u"HwErrRec0005", HwErr(), StoredRecord(documented::InfoType1), 0xF);
  EXPECT_EQ(DeleteStaleHwErrRecords(), EFI_SUCCESS);
  EXPECT_EQ(B.Var(u"HwErrRec0000", HwErr()), nullptr);
  EXPECT_NE(B.Var(u"HwErrRec0001", HwErr()), nullptr) << "another component's record";
  EXPECT_EQ(B.Var(u"HwErrRec0002", HwErr()), nullptr);
  EXPECT_NE(B.Var(u"HwErrRec0003", HwErr()), nullptr) << "too short to have a section type";
  EXPECT_NE(B.Var(u"HwErrRec0005", HwErr()), nullptr) << "past the gap at 0004";
  // Starts at a value that cannot pass for the expected 0, so the function has to write it.
  UINT16 Index = 0xFFFF;
  EXPECT_EQ(FindFreeHwErrRecIndex(&Index), EFI_SUCCESS);
  EXPECT_EQ(Index, 0) << "new records fill the gaps";
  EXPECT_TRUE(B.Pool.empty());
}

// The stored HwErrRec0000 belongs to another component and takes the first index. The third record
// then gets 0001 in the first pass, and the first-type record gets 0002 at exit boot services. The
// healthy record, with flag 1, gets no variable in either pass.
TEST(HwErrRec, FirstPassWritesOtherTypesAndExitBootServicesWritesTheFirstInPlace) {
  Board B;
  const Bytes First = InfoRecord(0, documented::InfoType0, Bytes(20, 0xD0));
  const Bytes Third = InfoRecord(0, documented::InfoType2, {0xAA, 0xBB});
  const Bytes Healthy = InfoRecord(1, documented::InfoType1, {1});
  Bytes Body = EntryRecord(fake::Entry(1, u"e"));
  Append(Body, First);
  Append(Body, Healthy);
  Append(Body, Third);
  ASSERT_EQ(PublishPtdt(Body.data(), static_cast<UINT32>(Body.size())), EFI_SUCCESS);
  B.SetVariable(u"HwErrRec0000", HwErr(), StoredRecord(documented::Acpi20Table), 0xF);

  ASSERT_EQ(WriteHwErrRecords(B.InstalledPtdt()), EFI_SUCCESS);
  ASSERT_NE(B.Var(u"HwErrRec0001", HwErr()), nullptr);
  EXPECT_EQ(*B.Var(u"HwErrRec0001", HwErr()), ExpectedCper(Third, 1, kStamp));
  EXPECT_EQ((B.Variables[{u"HwErrRec0001", fake::GuidKey(HwErr())}].Attributes), 0xFu);
  EXPECT_EQ(B.Var(u"HwErrRec0002", HwErr()), nullptr) << "the first type waits, flag 1 never";
  // The buffer for the waiting record has to be allocated now, because nothing may be allocated
  // once exit boot services is under way.
  EXPECT_TRUE(B.OnlyTheReservationLeft());
  ASSERT_NE(mReservedHwErrRecord, nullptr);

  const int Allocations = B.Allocations;
  const int Locates = B.LocateProtocolCalls;
  // If the handler read the clock again, the stamp would hold 59 instead of the 9 in kStamp.
  B.Time.Second = 59; // the time stamp was taken at ready to boot
  EXPECT_EQ(ExitBootServices(), EFI_SUCCESS);
  ASSERT_NE(B.Var(u"HwErrRec0002", HwErr()), nullptr);
  EXPECT_EQ(*B.Var(u"HwErrRec0002", HwErr()), ExpectedCper(First, 2, kStamp));
  EXPECT_EQ(B.Allocations, Allocations) << "no allocation inside exit boot services";
  EXPECT_EQ(B.LocateProtocolCalls, Locates) << "no boot service inside exit boot services";
  EXPECT_EQ(B.Unregistered, std::vector<EFI_RSC_HANDLER_CALLBACK>{MotherBoardHealthStatusHandler});
  EXPECT_EQ(B.Var(u"HwErrRec0003", HwErr()), nullptr);
}

// Another component may rewrite the installed table between ready to boot and exit boot
// services. The record kept for exit boot services was sized at ready to boot: a first-type
// record that has since grown must not be written into it, one of the same size is written as
// it stands at exit boot services, and one whose flag was set is not written at all.
TEST(HwErrRec, AFirstTypeRecordChangedBeforeExitBootServices) {
  const Bytes Original = InfoRecord(0, documented::InfoType0, Bytes(20, 0xD0));
  Bytes Longer = Original;
  Longer.insert(Longer.begin() + 28, {'X', 0}); // one more character of device text
  Longer[2] = static_cast<uint8_t>(Longer.size());
  Longer[24] = static_cast<uint8_t>(Longer[24] + 2);
  Bytes NewData = InfoRecord(0, documented::InfoType0, Bytes(20, 0xE1));
  Bytes Flagged = InfoRecord(1, documented::InfoType0, Bytes(20, 0xD0));
  const struct {
    const char* Name;
    Bytes AtExit;
    EFI_STATUS Result;
    const Bytes* Written; // the record HwErrRec0000 holds, or none
  } Cases[] = {
      {"Grown", Longer, EFI_OUT_OF_RESOURCES, nullptr},
      {"SameSizeNewData", NewData, EFI_SUCCESS, &NewData},
      {"FlagSet", Flagged, EFI_SUCCESS, nullptr},
  };
  for (const auto& Case : Cases) {
    Board B;
    ASSERT_EQ(PublishPtdt(Original.data(), static_cast<UINT32>(Original.size())), EFI_SUCCESS);
    ASSERT_EQ(WriteHwErrRecords(B.InstalledPtdt()), EFI_SUCCESS) << Case.Name;
    ASSERT_NE(mReservedHwErrRecord, nullptr) << Case.Name;
    void* const Reservation = mReservedHwErrRecord;
    const size_t Reserved = B.Pool.at(Reservation);

    Bytes& Table = *B.Ptdt();
    Table.resize(36);
    Append(Table, Case.AtExit);
    Table[4] = static_cast<uint8_t>(Table.size());
    B.RebuildRoot();
    const int Allocations = B.Allocations;
    EXPECT_EQ(ExitBootServices(), Case.Result) << Case.Name;
    EXPECT_EQ(B.Allocations, Allocations) << Case.Name;
    EXPECT_EQ(B.Pool.size(), 1u) << Case.Name << ": only the reservation, left for the OS";
    EXPECT_EQ(B.Pool.at(Reservation), Reserved) << Case.Name;
    const Bytes* Stored = B.Var(u"HwErrRec0000", HwErr());
    if (Case.Written == nullptr) {
      EXPECT_EQ(Stored, nullptr) << Case.Name;
      continue;
    }
    ASSERT_NE(Stored, nullptr) << Case.Name;
    EXPECT_EQ(*Stored, ExpectedCper(*Case.Written, 0, kStamp)) << Case.Name;
    EXPECT_LE(Stored->size(), Reserved) << Case.Name << ": written within the reservation";
  }
}

// A record without data becomes a variable of 200 + 28 + 26 = 254 bytes. A maximum of 254 accepts
// it and 253 refuses it with EFI_INVALID_PARAMETER; a failed query returns its own status. In the
// failing cases no variable is written and no buffer remains.
TEST(HwErrRec, AFailingStoreOrATooLargeRecordEndsThePass) {
  const struct {
    const char* Name;
    uint64_t Maximum;
    EFI_STATUS Query;
    EFI_STATUS Result;
  } Cases[] = {
      {"Fits", 200 + 28 + 26, EFI_SUCCESS, EFI_SUCCESS},
      {"OneByteOver", 200 + 28 + 26 - 1, EFI_SUCCESS, EFI_INVALID_PARAMETER},
      {"QueryFails", 0x8000, EFI_UNSUPPORTED, EFI_UNSUPPORTED},
  };
  for (const auto& Case : Cases) {
    Board B;
    const Bytes Record = InfoRecord(0, documented::InfoType1, {});
    PublishPtdt(Record.data(), static_cast<UINT32>(Record.size()));
    B.MaximumVariableSize = Case.Maximum;
    B.QueryStatus = Case.Query;
    EXPECT_EQ(WriteHwErrRecords(B.InstalledPtdt()), Case.Result) << Case.Name;
    EXPECT_EQ(B.Var(u"HwErrRec0000", HwErr()) != nullptr, Case.Result == EFI_SUCCESS) << Case.Name;
    EXPECT_TRUE(B.Pool.empty()) << Case.Name;
  }
  Board B;
  EXPECT_EQ(WriteHwErrRecords(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_FALSE(mHwErrFirstPass);
}

TEST(HwErrRec, RecordsThatCannotHoldTheirOwnFieldsArePassedOver) {
  Board B;
  Bytes Inside = InfoRecord(0, documented::InfoType1, {});
  // 10 lies below the 28-byte header, which itself contains the DataOffset field.
  Inside[24] = 10; // DataOffset inside the record's own header
  Bytes Past = InfoRecord(0, documented::InfoType2, {});
  // The whole record is only 54 bytes long.
  Past[24] = 200; // DataOffset past the record's end
  const Bytes Good = InfoRecord(0, documented::InfoType3, {5});
  Bytes Body = Inside;
  Append(Body, Past);
  // A length of 20 ends before DataOffset at byte 24, so that field must not be read; the length
  // still leads on to the next record.
  Append(Body, Bytes{1, 0, 20, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); // 20 bytes
  Append(Body, Good);
  // A zero length would never move the walk forward, so it has to end there.
  Append(Body, Bytes{1, 0, 0, 0, 1, 0}); // Length 0 ends the walk
  PublishPtdt(Body.data(), static_cast<UINT32>(Body.size()));
  EXPECT_EQ(WriteHwErrRecords(B.InstalledPtdt()), EFI_SUCCESS);
  ASSERT_NE(B.Var(u"HwErrRec0000", HwErr()), nullptr);
  // Skipped records use up no index, so the good one gets 0000.
  EXPECT_EQ(*B.Var(u"HwErrRec0000", HwErr()), ExpectedCper(Good, 0, kStamp));
  EXPECT_EQ(B.Var(u"HwErrRec0001", HwErr()), nullptr);
  EXPECT_TRUE(B.Pool.empty());
}

// Seconds, minutes, hours, a zero, day, month, year within the century, century. The values are
// binary, not BCD: 37 seconds is the byte 37. The century is year / 100 + 1, so 2024 gives 24 and
// 21, and 1999 gives 99 and 20. When the clock fails, the 0x5A bytes it left behind must be
// dropped: an all-zero time gives century 0 / 100 + 1 = 1.
TEST(BuildCperHeader, TheTimeStampInPlainNumbersWithItsCentury) {
  const struct {
    const char* Name;
    EFI_TIME Time;
    EFI_STATUS Status;
    Bytes Stamp;
  } Cases[] = {
      {"Year2024",
       {2024, 12, 23, 21, 42, 37, 0, 0, 0, 0, 0},
       EFI_SUCCESS,
       {37, 42, 21, 0, 23, 12, 24, 21}},
      {"Year1999", {1999, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0}, EFI_SUCCESS, {5, 4, 3, 0, 2, 1, 99, 20}},
      {"ClockFails",
       {2024, 12, 23, 21, 42, 37, 0, 0, 0, 0, 0},
       EFI_DEVICE_ERROR,
       {0, 0, 0, 0, 0, 0, 0, 1}},
  };
  for (const auto& Case : Cases) {
    Board B;
    B.Time = Case.Time;
    B.TimeStatus = Case.Status;
    uint8_t Buffer[200];
    ASSERT_EQ(BuildCperHeader(Buffer), EFI_SUCCESS) << Case.Name;
    EXPECT_EQ(Bytes(Buffer + 24, Buffer + 32), Case.Stamp) << Case.Name;
  }
  Board B;
  B.SmbiosRecords.pop_back(); // no system-information structure
  uint8_t Buffer[200];
  EXPECT_EQ(BuildCperHeader(Buffer), EFI_NOT_FOUND);
}

// A board whose telemetry table has a first-type record (flag 1), an FPDT pointing at a basic
// boot table with this boot's time, and a stored "MotherBoardHealth".
struct HealthBoard : Board {
  Bytes BootTable;
  HealthBoard(uint64_t Average, uint16_t Count, uint64_t BootTime, bool WithFirstType = true) {
    // An 8-byte table header and a 48-byte record make 56 bytes; BootTime is at byte 32 of the
    // table, byte 24 of the record. The FPDT stores this vector's address, so BootTable is a
    // member and must not be resized after the constructor.
    BootTable = {'F', 'B', 'P', 'T'};
    Append(BootTable, Le(56, 4));
    Append(BootTable, {2, 0, 48, 2});
    Append(BootTable, Bytes(4 + 16, 0));
    Append(BootTable, Le(BootTime, 8));
    Append(BootTable, Bytes(16, 0));
    Bytes Fpdt = {'F', 'P', 'D', 'T'};
    Append(Fpdt, Le(52, 4));
    Append(Fpdt, Bytes(28, 0));
    // The one record after the 36-byte header: 16 bytes, the last 8 of them the boot table's
    // address.
    Append(Fpdt, {0, 0, 16, 1, 0, 0, 0, 0});
    Append(Fpdt, Le(reinterpret_cast<uintptr_t>(BootTable.data()), 8));
    AddFirmwareTable(Fpdt);
    Bytes Health = Le(Average, 8);
    Append(Health, Le(Count, 2));
    // Six bytes behind the average and the count that the update has to hand back unchanged.
    Append(Health, {1, 2, 3, 4, 5, 6});
    SetVariable(u"MotherBoardHealth", documented::MotherBoardHealthVariable, Health, 0x7);
    Bytes Body =
        InfoRecord(1, WithFirstType ? documented::InfoType0 : documented::InfoType2, Bytes(24, 0));
    PublishPtdt(Body.data(), static_cast<UINT32>(Body.size()));
    // Flag 1 keeps this pass from storing a variable, so a HwErrRec0000 seen later comes from the
    // handler.
    WriteHwErrRecords(InstalledPtdt());
  }
  Bytes Health() { return *Var(u"MotherBoardHealth", documented::MotherBoardHealthVariable); }
};

// The new average is (Average * Count + BootTime) / (Count + 1), rounded down, and a boot is slow
// when it exceeds one and a half times that new average. For 1000, 1 and 3001 the average is 4001
// / 2 = 2000, and 3001 is over 3000; a boot time of exactly 3000 is not. With Count 0 the stored
// 777 has no weight. At 65535 the divisor is 65536, while the stored 16-bit count becomes 0.
TEST(MotherBoardHealth, AveragesCountWrapAndTheSlowBootFlag) {
  const struct {
    const char* Name;
    uint64_t Average;
    uint16_t Count;
    uint64_t BootTime;
    uint64_t NewAverage;
    uint16_t NewCount;
    bool Slow;
  } Cases[] = {
      {"SlowBoot", 1000, 9, 2000, 1100, 10, true},
      {"WithinThreshold", 1000, 9, 1500, 1050, 10, false},
      {"JustOverHalfAgain", 1000, 1, 3001, 2000, 2, true},
      {"AtHalfAgain", 1000, 1, 3000, 2000, 2, false},
      {"FirstBoot", 777, 0, 5000, 5000, 1, false},
      {"CountWraps", 1000, 65535, 1000, 1000, 0, false},
  };
  for (const auto& Case : Cases) {
    HealthBoard B(Case.Average, Case.Count, Case.BootTime);
    EXPECT_EQ(ExitBootServices(), EFI_SUCCESS) << Case.Name;
    Bytes Stored = Le(Case.NewAverage, 8);
    Append(Stored, Le(Case.NewCount, 2));
    Append(Stored, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(B.Health(), Stored) << Case.Name;
    const Bytes& Table = *B.Ptdt();
    // Past the table header, the record header and the 26 bytes before the record's data. The
    // update fills bytes 1 to 18 of that data: average, boot time, count.
    const size_t Data = 36 + 28 + 26;
    Bytes Fields = Le(Case.NewAverage, 8);
    Append(Fields, Le(Case.BootTime, 8));
    Append(Fields, Le(Case.NewCount, 2));
    EXPECT_EQ(Bytes(Table.begin() + Data + 1, Table.begin() + Data + 19), Fields) << Case.Name;
    // A slow boot clears the record's flag to 0, and the checksum has to be corrected after that
    // change.
    EXPECT_EQ(Table[36 + 7], Case.Slow ? 0 : 1) << Case.Name;
    EXPECT_EQ(fake::Sum(Table), 0) << Case.Name;
    EXPECT_EQ(B.Var(u"HwErrRec0000", HwErr()) != nullptr, Case.Slow) << Case.Name;
  }
}

TEST(MotherBoardHealth, AnOverflowOrAMissingPieceChangesNothing) {
  {
    // 0x8000000000000000 * 2 no longer fits in 64 bits, so neither the variable nor the table may
    // take the result.
    HealthBoard B(0x8000000000000000ULL, 2, 5);
    const Bytes Before = *B.Ptdt();
    const Bytes Health = B.Health();
    EXPECT_EQ(ExitBootServices(), EFI_SUCCESS);
    EXPECT_EQ(B.Health(), Health);
    EXPECT_EQ(*B.Ptdt(), Before);
  }
  {
    HealthBoard B(1000, 9, 2000);
    B.Variables.erase(std::make_pair(std::u16string(u"MotherBoardHealth"),
                                     fake::GuidKey(documented::MotherBoardHealthVariable)));
    const Bytes Before = *B.Ptdt();
    EXPECT_EQ(ExitBootServices(), EFI_SUCCESS);
    EXPECT_EQ(*B.Ptdt(), Before) << "this driver never creates the variable";
    EXPECT_EQ(B.Var(u"MotherBoardHealth", documented::MotherBoardHealthVariable), nullptr);
  }
  {
    HealthBoard B(1000, 9, 2000, false);
    const Bytes Before = *B.Ptdt();
    ExitBootServices();
    EXPECT_EQ(*B.Ptdt(), Before) << "no first-type record: the table is left alone";
    // Byte 8 is the low byte of the count, which goes from 9 to 10.
    EXPECT_EQ(B.Health()[8], 10) << "the variable is still updated";
  }
}

// The last case sets a high bit in the type and still matches, so only the type's low part may be
// compared. It also unregisters although no table exists, so the failure does not keep the handler
// registered. The value 0x03100019 lacks just the 0x1000 bit and must be refused.
TEST(MotherBoardHealth, OnlyTheExitBootServicesCodeRunsItAndThatUnregistersIt) {
  const struct {
    const char* Name;
    EFI_STATUS_CODE_TYPE Type;
    EFI_STATUS_CODE_VALUE Value;
    EFI_STATUS Result;
    bool Unregisters;
  } Cases[] = {
      {"OsLoader", EFI_PROGRESS_CODE, 0x03090001, EFI_SUCCESS, false},
      {"OtherProgress", EFI_PROGRESS_CODE, 0x03100000, EFI_UNSUPPORTED, false},
      {"WithoutSubclassBit", EFI_PROGRESS_CODE, 0x03100019, EFI_UNSUPPORTED, false},
      {"ErrorCode", EFI_ERROR_CODE, 0x03101019, EFI_UNSUPPORTED, false},
      {"ExitBootServicesNoPtdt", 0x10000000 | EFI_PROGRESS_CODE, 0x03101019, EFI_INVALID_PARAMETER,
       true},
  };
  for (const auto& Case : Cases) {
    Board B;
    EXPECT_EQ(MotherBoardHealthStatusHandler(Case.Type, Case.Value, 0, nullptr, nullptr),
              Case.Result)
        << Case.Name;
    EXPECT_EQ(B.Unregistered.size(), Case.Unregisters ? 1u : 0u) << Case.Name;
  }
  HealthBoard B(1000, 9, 2000);
  ExitBootServices();
  const Bytes Health = B.Health();
  EXPECT_EQ(ExitBootServices(), EFI_UNSUPPORTED) << "a call after Unregister does nothing";
  // A second update would have raised the count from 10 to 11.
  EXPECT_EQ(B.Health(), Health);
}

} // namespace
} // namespace telemetry_test
