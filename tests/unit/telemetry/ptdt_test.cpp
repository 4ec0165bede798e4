// The telemetry table at ready to boot: its header and checksum, the HOB entries, the adapters'
// entries and information records, the firmware inventory merge, republication, and the lookup
// of installed tables through an XSDT or an RSDT.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>

#include "board/telemetry/adapter_inventory.h"
#include "tests/unit/telemetry/telemetry_fixture.h"

namespace telemetry_test {
namespace {

// A telemetry HOB's data: the 26-byte prefix with the total size at byte 2, then the entry.
Bytes HobData(const Bytes& Entry, int TotalDelta = 0) {
  Bytes D(26, 0x77);
  // The total counts the prefix as well: a 46-byte entry gives 72. TotalDelta makes the declared
  // size differ from the real one, +2 to point past the HOB and -2 to cut off the text's NUL.
  uint16_t Total = static_cast<uint16_t>(26 + Entry.size() + TotalDelta);
  D[2] = static_cast<uint8_t>(Total);
  D[3] = static_cast<uint8_t>(Total >> 8);
  Append(D, Entry);
  return D;
}

TEST(Ptdt, AnEmptyBodyStillGivesAWholeTable) {
  Board B;
  EXPECT_TRUE(B.ReadyToBoot()) << "the callback runs once";
  ASSERT_NE(B.Ptdt(), nullptr);
  // The checksum byte is copied from the table itself, since the sum below proves it. The OEM ID
  // and table ID are those of the fake's root table; the latter reads 8 to 1 because the number is
  // stored low byte first.
  Bytes Expected = {'P', 'T', 'D',  'T', 36,  0,   0,   0,   0,   (*B.Ptdt())[9],
                    'B', 'O', 'A',  'R', 'D', '1', '8', '7', '6', '5',
                    '4', '3', '2',  '1', 5,   0,   0,   0,   'M', 'S',
                    'F', 'T', 0x0D, 0,   0,   0x01};
  EXPECT_EQ(*B.Ptdt(), Expected);
  EXPECT_EQ(fake::Sum(*B.Ptdt()), 0);
  EXPECT_TRUE(B.Pool.empty()) << "every working buffer is freed";
}

// Only the first and last HOBs yield records, so a malformed one has to be skipped without ending
// the walk. The last entry has an empty text, which is valid since its NUL is there.
TEST(Ptdt, HobEntriesInHobOrderAndMalformedOnesSkipped) {
  Board B;
  const Bytes First = fake::Entry(0x11, u"ab");
  const Bytes Second = fake::Entry(0x22, u"");
  Bytes Unended = fake::Entry(0x33, u"xy");
  Unended.resize(Unended.size() - 2); // its string runs to the declared end without a NUL
  B.Hobs.Guid(documented::TelemetryHob, HobData(First))
      .Guid(documented::TelemetryHob, Bytes(26, 0))                        // total size 0
      .Guid(documented::TelemetryHob, HobData(fake::Entry(0x44, u"q"), 2)) // past the HOB
      .Guid(documented::TelemetryHob, HobData(Unended))
      .Guid(documented::TelemetryHob, HobData(fake::Entry(0x55, u"z"), -2)) // ends after it
      .Guid(documented::FviRecordHob, HobData(fake::Entry(0x66, u"other")))
      .Guid(documented::TelemetryHob, HobData(Second));
  B.ReadyToBoot();
  Bytes Expected = EntryRecord(First);
  Append(Expected, EntryRecord(Second));
  EXPECT_EQ(B.Body(), Expected);
  EXPECT_EQ(fake::Sum(*B.Ptdt()), 0);
}

// Publishing again must uninstall the old table first, leaving one table with the new, shorter
// body. If the uninstall fails, its status is returned and the old table stays as it was.
TEST(Ptdt, RepublishingReplacesTheTableUnlessUninstallFails) {
  Board B;
  const Bytes Body = {0xFF, 0x01};
  ASSERT_EQ(PublishPtdt(Body.data(), 2), EFI_SUCCESS);
  ASSERT_EQ(PublishPtdt(Body.data(), 1), EFI_SUCCESS);
  ASSERT_EQ(B.Installed.size(), 1u);
  EXPECT_EQ(B.Body(), Bytes{0xFF});
  EXPECT_EQ(fake::Sum(*B.Ptdt()), 0);
  B.UninstallStatus = EFI_DEVICE_ERROR;
  EXPECT_EQ(PublishPtdt(Body.data(), 2), EFI_DEVICE_ERROR);
  EXPECT_EQ(B.Body(), Bytes{0xFF}) << "nothing new is installed";
  EXPECT_TRUE(B.Pool.empty());
}

// Two limits apply, the count in the block and the block's end, and the lower one wins. A count of
// 9 with two entries present yields two; a count of 0 yields none although an entry follows. An
// entry whose text has no NUL before the block's end is dropped, while those before it are kept.
TEST(Ptdt, AdapterEntryBlocksTakeOnlyTheEntriesThatEndInsideThem) {
  const Bytes A = fake::Entry(0xA1, u"first");
  const Bytes Second = fake::Entry(0xA2, u"2");
  Bytes Runaway = fake::Entry(0xA3, u"r");
  Runaway.resize(Runaway.size() - 2);
  const struct {
    const char* Name;
    uint16_t Count;
    Bytes Entries;
    Bytes Body;
  } Cases[] = {
      {"CountTwo", 2,
       [&] {
         Bytes E = A;
         Append(E, Second);
         return E;
       }(),
       [&] {
         Bytes R = EntryRecord(A);
         Append(R, EntryRecord(Second));
         return R;
       }()},
      {"CountPromisesMore", 9,
       [&] {
         Bytes E = A;
         Append(E, Second);
         return E;
       }(),
       [&] {
         Bytes R = EntryRecord(A);
         Append(R, EntryRecord(Second));
         return R;
       }()},
      {"SecondRunsOffTheBlock", 2,
       [&] {
         Bytes E = A;
         Append(E, Runaway);
         return E;
       }(),
       EntryRecord(A)},
      {"CountZero", 0, A, {}},
  };
  for (const auto& Case : Cases) {
    Board B;
    // The count sits at byte 2 and the entries start at byte 4.
    Bytes Block = {0, 0};
    Append(Block, Le(Case.Count, 2));
    Append(Block, Case.Entries);
    B.AddAdapter(fake::PciRootPath()).Blocks = {{documented::TelemetryEntryInfo, Block}};
    B.ReadyToBoot();
    EXPECT_EQ(B.Body(), Case.Body) << Case.Name;
    EXPECT_TRUE(B.Pool.empty()) << Case.Name;
  }
}

// The first adapter offers its second type before its first, so the expected order can only come
// from a walk by type with the adapters inside it.
TEST(Ptdt, InformationRecordsPerTypeLabelledWithTheFirstNode) {
  Board B;
  const Bytes Data1 = {1, 2, 3};
  const Bytes Data2 = {4, 5};
  B.AddAdapter(fake::PciRootPath()).Blocks = {
      {documented::InfoType2, fake::InfoBlock(1, documented::InfoType2, {9})},
      {documented::InfoType1, fake::InfoBlock(0, documented::InfoType1, Data1)}};
  B.AddAdapter(fake::PciRootPath()).Blocks = {
      {documented::InfoType1, fake::InfoBlock(1, documented::InfoType1, Data2)}};
  B.ReadyToBoot();
  Bytes Expected = InfoRecord(0, documented::InfoType1, Data1);
  Append(Expected, InfoRecord(1, documented::InfoType1, Data2));
  Append(Expected, InfoRecord(1, documented::InfoType2, {9}));
  EXPECT_EQ(B.Body(), Expected) << "type order, then adapter order, from the body's start";
  EXPECT_TRUE(B.Pool.empty());
}

// 28 + 26 + 65535 = 65589 does not fit in the 16-bit length and would be stored as 53, leading a
// reader into the middle of the record. The record is dropped and the next type still published.
TEST(Ptdt, ARecordTooLongForItsLengthFieldIsLeftOut) {
  Board B;
  B.AddAdapter(fake::PciRootPath()).Blocks = {
      {documented::InfoType1, fake::InfoBlock(0, documented::InfoType1, Bytes(0xFFFF, 1))},
      {documented::InfoType2, fake::InfoBlock(0, documented::InfoType2, {7})}};
  B.ReadyToBoot();
  EXPECT_EQ(B.Body(), InfoRecord(0, documented::InfoType2, {7}));
}

// Each firmware image adds 32 bytes, 16 of update time and 16 of GUID, and together they replace
// the last 32 bytes of the record. Three images turn 94 bytes into 94 - 32 + 96 = 158, which the
// length field must show. Without images the record stays as the adapter gave it.
TEST(Ptdt, TheFirstTypeRecordCarriesTheFirmwareInventory) {
  const EFI_GUID Images[3] = {documented::Guid("11111111-2222-3333-4444-555555555555"),
                              documented::Guid("66666666-7777-8888-9999-AAAAAAAAAAAA"),
                              documented::Guid("BBBBBBBB-CCCC-DDDD-EEEE-FFFFFFFFFFFF")};
  Bytes Data(40);
  for (size_t I = 0; I < Data.size(); I++) {
    Data[I] = static_cast<uint8_t>(I);
  }
  const Bytes Own = InfoRecord(0, documented::InfoType0, Data);
  for (int Instances : {0, 3}) {
    Board B;
    B.AddAdapter(fake::PciRootPath()).Blocks = {
        {documented::InfoType0, fake::InfoBlock(0, documented::InfoType0, Data)}};
    // 17 bytes, one more than an inventory entry takes, so the final 0x55 must not appear.
    const Bytes Stamp = {0xE8, 0x07, 12, 24, 1, 2, 3, 0, 9, 9, 9, 9, 0, 0, 0, 0, 0x55};
    for (int I = 0; I < Instances; I++) {
      B.AddFmp(Images[I]);
    }
    if (Instances != 0) {
      B.SetVariable(u"LastUpdateTime", Images[0], Stamp);
      B.SetVariable(u"LastUpdateTime", Images[2], {1, 2, 3});
    }
    B.ReadyToBoot();
    if (Instances == 0) {
      EXPECT_EQ(B.Body(), Own) << "no inventory: the record keeps its own last 32 bytes";
      continue;
    }
    Bytes Expected(Own.begin(), Own.end() - 32);
    Append(Expected, Bytes(Stamp.begin(), Stamp.begin() + 16));
    Append(Expected, fake::GuidBytes(Images[0]));
    Append(Expected, Bytes(16, 0)); // no "LastUpdateTime"
    Append(Expected, fake::GuidBytes(Images[1]));
    Append(Expected, {1, 2, 3});
    Append(Expected, Bytes(13, 0)); // a short value, zero-filled
    Append(Expected, fake::GuidBytes(Images[2]));
    const uint16_t Length = static_cast<uint16_t>(Own.size() + 64);
    Expected[2] = static_cast<uint8_t>(Length);
    Expected[3] = static_cast<uint8_t>(Length >> 8);
    EXPECT_EQ(B.Body(), Expected);
    EXPECT_TRUE(B.OnlyTheReservationLeft());
  }
}

// An instance that answers the size query with success hands back no descriptor: it gets no
// inventory entry, and the others keep theirs.
TEST(Ptdt, AnInstanceWithoutADescriptorHasNoInventoryEntry) {
  const EFI_GUID Image = documented::Guid("11111111-2222-3333-4444-555555555555");
  Bytes Data(40, 0x3C);
  const Bytes Own = InfoRecord(0, documented::InfoType0, Data);
  Board B;
  B.AddAdapter(fake::PciRootPath()).Blocks = {
      {documented::InfoType0, fake::InfoBlock(0, documented::InfoType0, Data)}};
  B.AddFmp(Image).SizeQuerySucceeds = true;
  B.AddFmp(Image);
  B.ReadyToBoot();
  Bytes Expected(Own.begin(), Own.end() - 32);
  Append(Expected, Bytes(16, 0));
  Append(Expected, fake::GuidBytes(Image));
  EXPECT_EQ(B.Body(), Expected);
}

// Each round lets one more allocation succeed before the failure, until a round ends without
// reaching it. Whatever fails, the working buffers must be freed, and a table that does get
// published must have a correct checksum.
TEST(Ptdt, EveryFailedAllocationLeavesNoLeakAndAWholeTableOrNone) {
  for (int Failing = 0;; Failing++) {
    Board B;
    B.Hobs.Guid(documented::TelemetryHob, HobData(fake::Entry(0x11, u"hob")));
    Bytes Block = {0, 0, 1, 0};
    Append(Block, fake::Entry(1, u"e"));
    B.AddAdapter(fake::PciRootPath()).Blocks = {
        {documented::TelemetryEntryInfo, Block},
        {documented::InfoType0, fake::InfoBlock(0, documented::InfoType0, Bytes(40, 3))},
        {documented::InfoType1, fake::InfoBlock(0, documented::InfoType1, {4})}};
    B.AddFmp(documented::InfoType3);
    B.FailAllocationsAfter = Failing;
    B.ReadyToBoot();
    // Read before the next line resets it: zero means the run used up its allowed allocations.
    const bool Failed = B.FailAllocationsAfter == 0;
    B.FailAllocationsAfter = -1;
    EXPECT_TRUE(B.OnlyTheReservationLeft()) << "failing allocation " << Failing;
    if (B.Ptdt() != nullptr) {
      EXPECT_EQ(fake::Sum(*B.Ptdt()), 0) << "failing allocation " << Failing;
    }
    if (!Failed) {
      // 8 + 48 for the HOB entry, 8 + 44 for the adapter's, 28 + 26 + 40 for the first-type
      // record, whose last 32 bytes one image replaces without changing the size, and 28 + 26 + 1
      // for the other.
      EXPECT_EQ(B.Body().size(), 56u + 52 + 94 + 55) << "entries, merged record, record";
      break;
    }
  }
}

TEST(Ptdt, SourcesThatGrowBetweenThePassesNeverOverrunTheBody) {
  Board B;
  fake::Adapter& A = B.AddAdapter(fake::PciRootPath());
  A.Blocks = {{documented::InfoType1, fake::InfoBlock(0, documented::InfoType1, {1})},
              {documented::InfoType2, fake::InfoBlock(0, documented::InfoType2, {2})}};
  B.AddAdapter(fake::PciRootPath()).Blocks = {
      {documented::InfoType3, fake::InfoBlock(0, documented::InfoType3, {3})}};
  // One counter serves both of the adapter's types, so sizing sees 0 and 1 extra bytes and filling
  // sees 2 and 3.
  A.GrowBy = 1;
  B.ReadyToBoot();
  ASSERT_NE(B.Ptdt(), nullptr);
  // Sized at 55 + 56 + 55 bytes; filled with the first adapter's records grown to 57 and 58,
  // the third no longer fits and is left out; only what was written is published.
  const Bytes Body = B.Body();
  // 115 of the 166 bytes are used, and the 51 left cannot take the last record's 55.
  ASSERT_EQ(Body.size(), 57u + 58u);
  EXPECT_EQ(Body[2], 57);
  EXPECT_EQ(Body[57 + 2], 58);
  EXPECT_EQ(fake::Sum(*B.Ptdt()), 0);
  EXPECT_TRUE(B.OnlyTheReservationLeft());
}

// Root tables in memory below 4 GiB, so that an RSDT can list them.
struct LowMemory {
  uint8_t* Base;
  LowMemory() {
    // RSDT entries are 32 bits wide, so the tables they name need addresses that fit; MAP_32BIT
    // provides them. The mapping starts zeroed, and the test checks for MAP_FAILED before using
    // it.
    Base = static_cast<uint8_t*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE,
                                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0));
  }
  ~LowMemory() { munmap(Base, 4096); }
  EFI_ACPI_DESCRIPTION_HEADER* At(size_t Offset) {
    return reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER*>(Base + Offset);
  }
  // A table at Offset with a signature and a Length.
  void Table(size_t Offset, const char* Signature, uint32_t Length) {
    std::memcpy(Base + Offset, Signature, 4);
    std::memcpy(Base + Offset + 4, &Length, 4);
  }
  // Copies the low Size bytes of Value, which relies on a little-endian host.
  void Entry(size_t Offset, uint64_t Value, int Size) { std::memcpy(Base + Offset, &Value, Size); }
};

TEST(FindAcpiTable, ReadsTheRootsEntriesAtTheirWidthAndWithinItsLength) {
  LowMemory M;
  ASSERT_NE(M.Base, MAP_FAILED);
  const uint64_t Fpdt = reinterpret_cast<uintptr_t>(M.At(1024));
  const uint64_t Ptdt = reinterpret_cast<uintptr_t>(M.At(2048));
  M.Table(1024, "FPDT", 52);
  M.Table(2048, "PTDT", 36);
  // RSDT at 0: two 4-byte entries, a null one first.
  M.Table(0, "RSDT", 36 + 12);
  // A null entry has to be skipped, not followed, for the two after it to be found.
  M.Entry(36, 0, 4);
  M.Entry(40, Fpdt, 4);
  M.Entry(44, Ptdt, 4);
  EXPECT_EQ(FindAcpiTable(M.At(0), AcpiSignature('P', 'T', 'D', 'T')), M.At(2048));
  EXPECT_EQ(FindAcpiTable(M.At(0), AcpiSignature('F', 'P', 'D', 'T')), M.At(1024));
  // XSDT at 256 whose Length stops before its second entry.
  M.Table(256, "XSDT", 36 + 8 + 4);
  M.Entry(256 + 36, Fpdt, 8);
  // The address is written in full, but Length covers only its first 4 bytes, so the entry does
  // not count.
  M.Entry(256 + 44, Ptdt, 8);
  EXPECT_EQ(FindAcpiTable(M.At(256), AcpiSignature('F', 'P', 'D', 'T')), M.At(1024));
  EXPECT_EQ(FindAcpiTable(M.At(256), AcpiSignature('P', 'T', 'D', 'T')), nullptr);
  // A root no longer than its header lists nothing.
  M.Table(512, "XSDT", 20);
  // A Length of 20 is below the 36-byte header; an unsigned 20 - 36 would wrap to a huge entry
  // count.
  EXPECT_EQ(FindAcpiTable(M.At(512), AcpiSignature('F', 'P', 'D', 'T')), nullptr);
  EXPECT_EQ(FindAcpiTable(nullptr, AcpiSignature('F', 'P', 'D', 'T')), nullptr);
}

TEST(GetAcpiRootTable, PrefersTheXsdtFromARevisionTwoRsdp) {
  Board B;
  EXPECT_EQ(GetAcpiRootTable(), reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER*>(B.Root.data()));
  // The lookup also leaves the ACPI table protocol it located in mAcpiTable.
  EXPECT_EQ(mAcpiTable, &B.Acpi);
  B.Rsdp[15] = 0; // revision 0: the XSDT field is not there, and no RSDT is given
  EXPECT_EQ(GetAcpiRootTable(), nullptr);
  B.Protocols.clear();
  // Revision 2 is restored so that the missing protocol is the only reason left for a null result.
  B.Rsdp[15] = 2;
  EXPECT_EQ(GetAcpiRootTable(), nullptr) << "no ACPI table protocol";
}

} // namespace
} // namespace telemetry_test
