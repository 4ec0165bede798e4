// FVI records built from FVI HOBs, byte for byte, and the HOBs that must be passed over.
#include <gtest/gtest.h>

#include "board/smbios/fvi_hob_records.h"
#include "common/firmware_services/efi_hob.h"
#include "tests/support/documented_guids.h"
#include "tests/unit/board/fake_smbios.h"
#include "tests/unit/helpers/fake_firmware.h"

namespace {

using Bytes = std::vector<uint8_t>;

// HOB data: 4 unused bytes, the count, the entries, the string set.
Bytes FviData(const Bytes& CountEntriesStrings) {
  // Nonzero filler, so these four bytes would show up in a record if they were copied along with
  // the rest.
  Bytes Data = {0xDE, 0xAD, 0xBE, 0xEF};
  Data.insert(Data.end(), CountEntriesStrings.begin(), CountEntriesStrings.end());
  return Data;
}

const Bytes kEmpty = FviData({0, 0, 0});
// Count 1, one seven-byte entry, then the string "A" with its own NUL and the NUL that closes the
// set.
const Bytes kOneEntry = FviData({1, 1, 0, 2, 3, 4, 0x34, 0x12, 'A', 0, 0});
const Bytes kEmptyRecord = {0xDD, 5, 0, 0, 0, 0, 0};
// Length 12 is the 4-byte header, the count and 7 bytes of entry; the strings are not counted. The
// handle bytes stay 0 because the fake copies the record before it assigns a handle.
const Bytes kOneEntryRecord = {0xDD, 12, 0, 0, 1, 1, 0, 2, 3, 4, 0x34, 0x12, 'A', 0, 0};

struct Firmware : fake::Firmware {
  fake::Smbios Smbios;
  fake::HobList Hobs;
  explicit Firmware(bool WithSmbios = true) {
    if (WithSmbios) {
      // The fake gets back to its Smbios object from the address of this member, so the protocol
      // has to be installed in place, not as a copy.
      InstallProtocol(EFI_SMBIOS_PROTOCOL_GUID, &Smbios.Protocol);
    }
  }
};

TEST(AddFviRecordsFromHobs, CopiesCountEntriesAndStringsBehindANewHeader) {
  Firmware F;
  F.UseHobs(
      F.Hobs.Guid(documented::FviRecordHob, kEmpty).Guid(documented::FviRecordHob, kOneEntry));
  EXPECT_EQ(AddFviRecordsFromHobs(), EFI_SUCCESS);
  EXPECT_EQ(F.Smbios.Records, (std::vector<Bytes>{kEmptyRecord, kOneEntryRecord}));
  // 0xFFFE goes in with each Add, asking the protocol to pick a free handle; the second call must
  // not reuse the handle returned by the first.
  EXPECT_EQ(F.Smbios.HandlesPassedIn, (std::vector<EFI_SMBIOS_HANDLE>{0xFFFE, 0xFFFE}));
  EXPECT_EQ(F.Smbios.AddsWithProducer, 0);
  EXPECT_TRUE(F.Pool.empty());
}

TEST(AddFviRecordsFromHobs, ThirtyFiveEntriesFillTheLengthByte) {
  // 5 + 7 x 35 = 250, the most the formatted area's one-byte length can say.
  Bytes Full = FviData({35});
  Full.resize(Full.size() + 35 * 7, 1);
  Full.insert(Full.end(), {0, 0});
  Bytes Record = {0xDD, 250, 0, 0, 35};
  Record.resize(Record.size() + 35 * 7, 1);
  Record.insert(Record.end(), {0, 0});
  Firmware F;
  F.UseHobs(F.Hobs.Guid(documented::FviRecordHob, Full));
  EXPECT_EQ(AddFviRecordsFromHobs(), EFI_SUCCESS);
  EXPECT_EQ(F.Smbios.Records, std::vector<Bytes>{Record});
  EXPECT_TRUE(F.Pool.empty());
}

TEST(AddFviRecordsFromHobs, PassesOverHobsThatDoNotHoldWhatTheyClaim) {
  // With 36 entries the length would be 5 + 7 x 36 = 257, which a byte cannot hold.
  Bytes TooMany = FviData({36});
  TooMany.resize(TooMany.size() + 36 * 7, 1);
  TooMany.insert(TooMany.end(), {0, 0});
  const struct {
    const char* Name;
    Bytes Data;
    int LengthDelta;
  } Cases[] = {
      {"OneByteShort", kOneEntry, -1},
      {"NoDoubleNul", FviData({0, 'A', 0}), 0},
      {"NoCount", {1, 2, 3, 4}, 0},
      {"EntriesPastTheEnd", FviData({2, 1, 0, 2, 3, 4, 0, 0}), 0},
      {"MoreEntriesThanARecordHolds", TooMany, 0},
  };
  for (const auto& Case : Cases) {
    Firmware F;
    // The good HOB behind each bad one shows that the walk goes on after a skip.
    F.UseHobs(F.Hobs.GuidWithLength(documented::FviRecordHob, Case.Data, Case.LengthDelta)
                  .Guid(documented::FviRecordHob, kEmpty));
    EXPECT_EQ(AddFviRecordsFromHobs(), EFI_SUCCESS) << Case.Name;
    EXPECT_EQ(F.Smbios.Records, std::vector<Bytes>{kEmptyRecord}) << Case.Name;
  }
}

TEST(AddFviRecordsFromHobs, ReportsAMissingProtocolAndAFailedAllocation) {
  {
    Firmware F(false);
    F.UseHobs(F.Hobs.Guid(documented::FviRecordHob, kEmpty));
    EXPECT_EQ(AddFviRecordsFromHobs(), EFI_UNSUPPORTED);
    // The protocol is looked up before any record buffer is allocated.
    EXPECT_EQ(F.Allocations, 0);
  }
  {
    Firmware F;
    F.UseHobs(
        F.Hobs.Guid(documented::FviRecordHob, kEmpty).Guid(documented::FviRecordHob, kOneEntry));
    // The first record's allocation succeeds and the second one's fails.
    F.FailAllocationsAfter = 1;
    EXPECT_EQ(AddFviRecordsFromHobs(), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(F.Smbios.Records, std::vector<Bytes>{kEmptyRecord}) << "records added stay";
    EXPECT_TRUE(F.Pool.empty());
  }
}

} // namespace
