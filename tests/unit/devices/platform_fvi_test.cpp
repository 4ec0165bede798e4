// The platform FVI record byte for byte, the setup-data variable on the first and later boots,
// and the checks that keep the LAN PHY untouched.
#include <gtest/gtest.h>

#include <cstring>

#include "board/smbios/platform_fvi.h"
#include "board/smbios/platform_fvi_entries.h"
#include "tests/support/devices_guids.h"
#include "tests/unit/board/fake_smbios.h"
#include "tests/unit/devices/fake_devices.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char16_t kSetupData[] = u"PlatformFviSetupDataVar";

// Structures the SMBIOS protocol already holds, walked by GetNext.
std::vector<Bytes> gTables;
// Handle serves as a cursor. 0xFFFE starts at index 0, and each returned handle is the index plus
// one, which is the index of the next record. With two tables the handles go 0xFFFE, 1, 2, and the
// call that passes 2 gets EFI_NOT_FOUND. Type must be null, so the caller has to pick out type 0
// by itself.
EFI_STATUS EFIAPI GetNext(EFI_SMBIOS_PROTOCOL*, EFI_SMBIOS_HANDLE* Handle, EFI_SMBIOS_TYPE* Type,
                          EFI_SMBIOS_TABLE_HEADER** Record, EFI_HANDLE*) {
  EXPECT_EQ(Type, nullptr);
  size_t Next = *Handle == 0xFFFE ? 0 : *Handle;
  if (Next >= gTables.size()) {
    return EFI_NOT_FOUND;
  }
  *Handle = static_cast<EFI_SMBIOS_HANDLE>(Next + 1);
  *Record = reinterpret_cast<EFI_SMBIOS_TABLE_HEADER*>(gTables[Next].data());
  return EFI_SUCCESS;
}

// A BIOS information structure of Length bytes whose EC release (offsets 22, 23) is 0x12.0x34.
Bytes BiosInformation(uint8_t Length) {
  // Length covers the formatted area alone. With 0x14 the vector ends up 22 bytes long, so offsets
  // 22 and 23 lie outside it and a reader has to check the length byte first.
  Bytes Record(Length, 0);
  Record[0] = 0;
  Record[1] = Length;
  if (Length >= 24) {
    Record[22] = 0x12;
    Record[23] = 0x34;
  }
  // Two NULs stand for an empty string set, which ends the structure.
  Record.insert(Record.end(), {0, 0});
  return Record;
}

// Construct a Board before changing gTables or a version entry, because the constructor resets
// both.
struct Board : devices::Board {
  fake::Smbios Smbios;
  int Connected = 0;
  Board() {
    // The version entries live outside the Board, so values published by an earlier test would
    // remain. All ones is what the tests expect for an entry that nothing has filled in.
    for (size_t I = 0; I < PLATFORM_FVI_ENTRY_COUNT; ++I) {
      SetPlatformFviVersion(I, 0xFF, 0xFF, 0xFF, 0xFFFF);
    }
    // The type 2 structure comes first, so the search for the EC release has to step past a record
    // of another type.
    gTables = {Bytes{2, 4, 0, 0, 0, 0}, BiosInformation(24)};
    Smbios.Protocol.GetNext = GetNext;
    InstallProtocol(documented::Smbios, &Smbios.Protocol);
    // This protocol goes in last because WaitsForDriversConnected removes it with
    // Protocols.pop_back().
    InstallProtocol(documented::DriversConnected, &Connected);
    Devices.Lan.PhyId = 0x5A3C;
  }
  // Calls the notify function directly instead of signalling the event, then checks that it closed
  // the event and freed its pool buffers. If no record was added the result is empty, and Entry
  // then throws from at() instead of reading stray memory.
  Bytes Publish() {
    EFI_EVENT Event;
    BootServices.CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, nullptr, nullptr, &Event);
    PublishPlatformFvi(Event, nullptr);
    EXPECT_TRUE(Events.back().Closed);
    EXPECT_TRUE(Pool.empty());
    return Smbios.Records.empty() ? Bytes{} : Smbios.Records.back();
  }
  // Major, minor, revision and build of entry Index in a published record.
  static std::vector<int> Entry(const Bytes& Record, size_t Index) {
    // Five header bytes come before the entries, and each entry takes seven: two string numbers,
    // then the version. Entry 5 starts at offset 40, with its build at 45 and 46, low byte first.
    const uint8_t* E = &Record.at(5 + 7 * Index);
    return {E[2], E[3], E[4], E[5] | E[6] << 8};
  }
  // A null result means the variable does not exist, which the tests keep apart from a variable
  // that holds zeros.
  const Bytes* SetupData() const {
    auto Found = Variables.find({kSetupData, fake::GuidKey(documented::PlatformFviSetupData)});
    return Found == Variables.end() ? nullptr : &Found->second.Data;
  }
};

Bytes Text(const char* Chars) {
  return Bytes(Chars, Chars + std::strlen(Chars) + 1);
}

// The record of a first boot: PHY 0x5A3C, EC 0x12.0x34, no ICC version, nothing collected.
Bytes FirstBootRecord() {
  // The length 89 is 5 header bytes plus 12 entries of 7 bytes. The strings that follow are not
  // counted in it.
  Bytes R = {0xDD, 89, 0, 0, 12};
  // The first two bytes of each entry are string numbers, and 0 means no string. PHY 0x5A3C
  // appears in the build field as 0x3C, 0x5A.
  const Bytes Entries[12] = {
      {1, 0, 0, 0, 0, 0x3C, 0x5A},
      {2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
      {3, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
      {5, 6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
      {7, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
      {9, 0, 0, 0, 0, 0, 0},
      {10, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
      {11, 0, 0x12, 0x34, 0, 0, 0},
      {12, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
      {13, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
      {14, 0, 0, 7, 0, 0, 0},
      {15, 0, 0, 2, 0, 15, 0},
  };
  for (const Bytes& E : Entries) {
    R.insert(R.end(), E.begin(), E.end());
  }
  // The position in this list is the string number, counted from 1. "Disabled" is repeated as
  // strings 4, 6 and 8 because each entry refers to its own copy.
  for (const char* S :
       {"Lan Phy Version", "Sensor Firmware Version", "Debug Mode Status", "Disabled",
        "Performance Mode Status", "Disabled", "Debug Use USB(Disabled:Serial)", "Disabled",
        "ICC Overclocking Version", "UNDI Version", "EC FW Version", "GOP Version",
        "Cedar Vale Version", "Platform Version", "Client Silicon Version"}) {
    Bytes T = Text(S);
    R.insert(R.end(), T.begin(), T.end());
  }
  // This NUL closes the string set: 89 + 263 bytes of strings + 1 gives the 353 bytes the first
  // test expects.
  R.push_back(0);
  return R;
}

TEST(PublishPlatformFvi, FirstBootReadsThePhyAndCreatesTheVariableLaterBootsUseIt) {
  Board First;
  Bytes Record = First.Publish();
  ASSERT_EQ(First.Smbios.Records.size(), 1u);
  EXPECT_EQ(Record.size(), 353u);
  EXPECT_EQ(Record, FirstBootRecord());
  EXPECT_EQ(First.Smbios.HandlesPassedIn, (std::vector<EFI_SMBIOS_HANDLE>{0xFFFE}));
  ASSERT_NE(First.SetupData(), nullptr);
  // Just the low byte of PHY 0x5A3C is kept, so the later boot below reports build 0x3C where the
  // first one reported 0x5A3C.
  EXPECT_EQ(*First.SetupData(), (Bytes{0x3C, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(First.Variables.begin()->second.Attributes, 0x3u);

  Board Next;
  // Carrying the variables over plays the part of a reboot. The changed PHY id would show up in
  // the record if the PHY were read again.
  Next.Variables = First.Variables;
  Next.Devices.Lan.PhyId = 0x1111;
  Record = Next.Publish();
  EXPECT_EQ(Board::Entry(Record, 0), (std::vector<int>{0, 0, 0, 0x3C}));
  EXPECT_EQ(Next.Devices.Lan.RegisterAccesses, 0);
  EXPECT_EQ(Next.SetVariableCalls.size(), 0u);
}

// A stored zero still counts as a stored value: the entry becomes all zeros rather than staying at
// all ones, and the PHY is not read.
TEST(PublishPlatformFvi, StoredZeroMeansNoPhyVersionAndNoPhyAccess) {
  Board B;
  B.SetVariable(kSetupData, documented::PlatformFviSetupData, Bytes(9, 0), 0x3);
  EXPECT_EQ(Board::Entry(B.Publish(), 0), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(B.Devices.Lan.RegisterAccesses, 0);
}

TEST(PublishPlatformFvi, NoLanLeavesItsEntryUnavailableAndTheVariableAlone) {
  const struct {
    const char* Name;
    void (*Change)(devices::Machine&);
  } Cases[] = {
      {"FunctionDisabled", [](devices::Machine& M) { M.LanFunctionDisable = 1; }},
      {"RegionUnused", [](devices::Machine& M) { M.FlashLanRegion = 0x7FFF; }},
      {"FlashBaseZero", [](devices::Machine& M) { M.FlashBar = 0; }},
      {"FlashBaseAllOnes", [](devices::Machine& M) { M.FlashBar = 0xFFFFFFFF; }},
      {"FlashReadsZeros", [](devices::Machine& M) { M.FlashVendorDevice = 0; }},
  };
  // The entry keeps the all-ones values set by the Board constructor, and no variable is created
  // that a later boot would take for a stored PHY version.
  for (const auto& C : Cases) {
    Board B;
    C.Change(B.Devices);
    EXPECT_EQ(Board::Entry(B.Publish(), 0), (std::vector<int>{0xFF, 0xFF, 0xFF, 0xFFFF})) << C.Name;
    EXPECT_EQ(B.Devices.Lan.RegisterAccesses, 0) << C.Name;
    EXPECT_EQ(B.SetupData(), nullptr) << C.Name;
  }
}

TEST(PublishPlatformFvi, APhyThatCannotBeReadIsStoredAsZero) {
  Board B;
  // Unlike the cases without a LAN, this one does create the variable. Its zero then keeps later
  // boots off the PHY, as StoredZeroMeansNoPhyVersionAndNoPhyAccess shows.
  B.Devices.Lan.VendorDevice = 0xFFFFFFFF;
  EXPECT_EQ(Board::Entry(B.Publish(), 0), (std::vector<int>{0, 0, 0, 0}));
  ASSERT_NE(B.SetupData(), nullptr);
  EXPECT_EQ(*B.SetupData(), Bytes(9, 0));
}

TEST(PublishPlatformFvi, IccOverclockingVersionFromTheVariable) {
  // The expected numbers match bytes 1, 3 and 5 of the data, and bytes 7 and 8 as a little-endian
  // build. A zero major discards the rest. The ten-byte case is full of ones, so any use of it
  // would give nonzero numbers.
  const struct {
    const char* Name;
    Bytes Data;
    std::vector<int> Expected;
  } Cases[] = {
      {"Stored", {0x3C, 0x02, 0x00, 0x01, 0x00, 0x05, 0x01, 0x34, 0x12}, {2, 1, 5, 0x1234}},
      {"MajorZero", {0x3C, 0x00, 0x00, 0x01, 0x00, 0x05, 0x01, 0x34, 0x12}, {0, 0, 0, 0}},
      {"TooLarge", Bytes(10, 1), {0, 0, 0, 0}},
  };
  for (const auto& C : Cases) {
    Board B;
    B.SetVariable(kSetupData, documented::PlatformFviSetupData, C.Data, 0x3);
    EXPECT_EQ(Board::Entry(B.Publish(), 5), C.Expected) << C.Name;
  }
}

TEST(PublishPlatformFvi, EcVersionNeedsABiosInformationStructureWithTheReleaseFields) {
  const struct {
    const char* Name;
    std::vector<Bytes> Tables;
    std::vector<int> Expected;
  } Cases[] = {
      {"NoType0", {Bytes{2, 4, 0, 0, 0, 0}}, {0xFF, 0xFF, 0xFF, 0xFFFF}},
      {"Type0WithoutTheFields", {BiosInformation(0x14)}, {0xFF, 0xFF, 0xFF, 0xFFFF}},
      {"Type0", {BiosInformation(0x18)}, {0x12, 0x34, 0, 0}},
  };
  for (const auto& C : Cases) {
    Board B;
    // This has to follow the constructor, which fills gTables with its own pair of structures.
    gTables = C.Tables;
    EXPECT_EQ(Board::Entry(B.Publish(), 7), C.Expected) << C.Name;
  }
}

TEST(PublishPlatformFvi, WaitsForDriversConnected) {
  Board B;
  B.Protocols.pop_back();
  EFI_EVENT Event;
  B.BootServices.CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, nullptr, nullptr, &Event);
  PublishPlatformFvi(Event, nullptr);
  EXPECT_TRUE(B.Smbios.Records.empty());
  // The event stays open so that a later signal can still publish the record.
  EXPECT_FALSE(B.Events[0].Closed);
}

TEST(AddPlatformFviRecord, ReportsAMissingProtocolOrBuffer) {
  Board B;
  const FVI_RECORD_HEADER Header = {{0xDD, 89, 0}, 12};
  B.FailAllocationsAfter = 0;
  EXPECT_EQ(AddPlatformFviRecord(&Header), EFI_OUT_OF_RESOURCES);
  // Allocations still fail here, so EFI_UNSUPPORTED also shows that the protocol is looked up
  // before the buffer is allocated.
  B.Protocols.clear();
  EXPECT_EQ(AddPlatformFviRecord(&Header), EFI_UNSUPPORTED);
  EXPECT_TRUE(B.Smbios.Records.empty());
}

} // namespace
