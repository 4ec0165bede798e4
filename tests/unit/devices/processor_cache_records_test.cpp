// Cache (type 7) and processor (type 4) records from their HOBs, byte for byte: both cache
// forms, the cache handles in the processor records, the string orders, and HOBs that do not
// hold what they claim.
#include <gtest/gtest.h>

#include <cstring>

#include "board/smbios/processor_cache_records.h"
#include "tests/support/devices_guids.h"
#include "tests/unit/board/fake_smbios.h"
#include "tests/unit/helpers/fake_firmware.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> Parts) {
  Bytes All;
  for (const Bytes& P : Parts) {
    All.insert(All.end(), P.begin(), P.end());
  }
  return All;
}
Bytes Text(const char* Chars) {
  return Bytes(Chars, Chars + std::strlen(Chars) + 1);
}

// Cache HOB data: processor index, 2 unused bytes, the fields of record offsets 4 to 26, strings.
const Bytes kCacheFields = {0x01, 0x80, 0x01, 0x00, 0x03, 0x00, 0x03, 0x20, 0x00, 0x20, 0x00, 0x00,
                            0x05, 0x04, 0x07, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x03, 0x00};
// Builds 4 leading bytes and 23 field bytes, then the strings. LevelBits is the cache level minus
// one: 0 gives 0x80 for L1, and 2 gives 0x82 for L3.
Bytes CacheHob(uint16_t Processor, uint8_t LevelBits, const Bytes& Strings) {
  Bytes Fields = kCacheFields;
  Fields[1] = static_cast<uint8_t>(0x80 | LevelBits);
  return Cat({{static_cast<uint8_t>(Processor), static_cast<uint8_t>(Processor >> 8), 0xEE, 0xEE},
              Fields,
              Strings});
}
// The extra NUL ends the string set, as it does in a finished SMBIOS record.
const Bytes kL1Strings = Cat({Text("L1 Cache"), {0}});

// Processor HOB data with the two flags and the strings that follow the fixed part.
Bytes ProcessorHob(uint16_t Processor, uint8_t ManufacturerFirst, uint8_t VersionFirst,
                   const Bytes& Strings) {
  // The fixed part is 34 bytes. The two leading bytes and the two flags have no place in the
  // expected record, so a copy from a wrong offset shows up. The flags sit where the record has
  // its manufacturer and version string numbers, at 7 and 16.
  Bytes Fixed = {0xAA,
                 0xBB,
                 static_cast<uint8_t>(Processor),
                 static_cast<uint8_t>(Processor >> 8),
                 0x03,
                 0xC6,
                 0x01,
                 ManufacturerFirst,
                 0x11,
                 0x22,
                 0x33,
                 0x44,
                 0x55,
                 0x66,
                 0x77,
                 0x88,
                 VersionFirst,
                 0x8B,
                 0x64,
                 0x00,
                 0x88,
                 0x13,
                 0xB8,
                 0x0B,
                 0x41,
                 0x3F,
                 0x10,
                 0x01,
                 0x08,
                 0x01,
                 0x20,
                 0x02,
                 0xFC,
                 0x00};
  return Cat({Fixed, Strings});
}

// The type-4 formatted area for ProcessorHob, with its string numbers and cache handles.
Bytes ProcessorRecord(uint8_t Manufacturer, uint8_t Version, uint8_t Serial,
                      std::array<uint16_t, 3> Caches) {
  // The HOB's family is 0x01C6 and its counts 272, 264 and 544: the byte fields hold 0xFE and 0xFF.
  Bytes R = {0x04, 0x30, 0x00, 0x00, 0x01, 0x03, 0xFE, Manufacturer, 0x11,
             0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, Version,      0x8B,
             0x64, 0x00, 0x88, 0x13, 0xB8, 0x0B, 0x41, 0x3F};
  for (uint16_t H : Caches) {
    R.push_back(static_cast<uint8_t>(H));
    R.push_back(static_cast<uint8_t>(H >> 8));
  }
  Bytes Tail = {Serial,
                static_cast<uint8_t>(Serial + 1),
                static_cast<uint8_t>(Serial + 2),
                0xFF,
                0xFF,
                0xFF,
                0xFC,
                0x00,
                0xC6,
                0x01,
                0x10,
                0x01,
                0x08,
                0x01,
                0x20,
                0x02};
  return Cat({R, Tail});
}
// No cache record for any level: the standard's "no handle".
constexpr std::array<uint16_t, 3> kNoCaches = {0xFFFF, 0xFFFF, 0xFFFF};
const Bytes kFixedTexts = Cat({Text("To Be Filled By O.E.M."), Text("To Be Filled By O.E.M."),
                               Text("To Be Filled By O.E.M.")});

// Zero disables the failure, since gAdds is already at least 1 when the two are compared.
int gFailAdd = 0; // this Add (1-based) fails
int gAdds = 0;
EFI_SMBIOS_ADD gRealAdd = nullptr;
// Stands in front of the fake's Add and counts the calls. The chosen call returns an error without
// being passed on, so it leaves no record and uses up no handle.
EFI_STATUS EFIAPI FailingAdd(EFI_SMBIOS_PROTOCOL* This, EFI_HANDLE Producer,
                             EFI_SMBIOS_HANDLE* Handle, EFI_SMBIOS_TABLE_HEADER* Record) {
  if (++gAdds == gFailAdd) {
    return EFI_OUT_OF_RESOURCES;
  }
  return gRealAdd(This, Producer, Handle, Record);
}

struct Board : fake::Firmware {
  fake::Smbios Smbios;
  fake::HobList Hobs;
  Board(uint8_t Major = 3, uint8_t Minor = 2) {
    ResetCacheHandles();
    Smbios.Protocol.MajorVersion = Major;
    Smbios.Protocol.MinorVersion = Minor;
    gRealAdd = Smbios.Protocol.Add;
    Smbios.Protocol.Add = FailingAdd;
    gFailAdd = 0;
    gAdds = 0;
    InstallProtocol(documented::Smbios, &Smbios.Protocol);
  }
  void Run() {
    UseHobs(Hobs);
    EXPECT_EQ(AddCacheRecords(), EFI_SUCCESS);
    EXPECT_EQ(AddProcessorRecords(), EFI_SUCCESS);
    EXPECT_TRUE(Pool.empty());
  }
};

TEST(AddCacheRecords, ShortFormBeforeSmbios31LongFormFromIt) {
  // The short form keeps 15 field bytes after the 4-byte header, which gives 19. The long form
  // keeps all 23, which gives 27.
  const Bytes Short =
      Cat({{0x07, 19, 0, 0}, Bytes(kCacheFields.begin(), kCacheFields.begin() + 15), kL1Strings});
  const Bytes Long = Cat({{0x07, 27, 0, 0}, kCacheFields, kL1Strings});
  const struct {
    uint8_t Major, Minor;
    const Bytes& Expected;
  } Cases[] = {{2, 8, Short}, {3, 0, Short}, {3, 1, Long}, {3, 2, Long}, {4, 0, Long}};
  // Versions 3.0 and 4.0 guard the comparison: both have minor 0, yet 4.0 must get the long form,
  // so the minor number counts only when the major is 3.
  for (const auto& C : Cases) {
    Board B(C.Major, C.Minor);
    B.Hobs.Guid(documented::CacheInfoHob, CacheHob(0, 0, kL1Strings));
    B.Run();
    ASSERT_EQ(B.Smbios.Records.size(), 1u) << int(C.Major) << "." << int(C.Minor);
    EXPECT_EQ(B.Smbios.Records[0], C.Expected) << int(C.Major) << "." << int(C.Minor);
    EXPECT_EQ(B.Smbios.HandlesPassedIn[0], 0xFFFE);
  }
}

TEST(AddProcessorRecords, PointAtTheCacheRecordsOfTheirProcessor) {
  Board B;
  B.Hobs
      .Guid(documented::CacheInfoHob, CacheHob(1, 1, kL1Strings))     // handle 1: P1 L2
      .Guid(documented::CacheInfoHob, CacheHob(0, 0, kL1Strings))     // handle 2: P0 L1
      .Guid(documented::CacheInfoHob, CacheHob(8, 0, kL1Strings))     // index 8: skipped
      .Guid(documented::CacheInfoHob, CacheHob(1, 0, kL1Strings))     // handle 3: P1 L1
      .Guid(documented::CacheInfoHob, CacheHob(1, 4, kL1Strings))     // handle 4: level 5
      .Guid(documented::ProcessorInfoHob, ProcessorHob(1, 0, 0, {}))  // handle 5
      .Guid(documented::ProcessorInfoHob, ProcessorHob(8, 0, 0, {})); // skipped
  B.Run();
  ASSERT_EQ(B.Smbios.Records.size(), 5u);
  EXPECT_EQ(mCacheHandles[4], 1);
  EXPECT_EQ(mCacheHandles[0], 2);
  EXPECT_EQ(mCacheHandles[3], 3);
  EXPECT_EQ(B.Smbios.Records[4],
            Cat({ProcessorRecord(0, 0, 2, {3, 1, 0xFFFF}), Text("U3E1"), kFixedTexts, {0}}));
}

// The standard's forms of the fields that outgrow a byte: a family beyond 0xFF reads 0xFE with
// the value in Processor Family 2; a count of 256 or more reads 0xFF with the value in its "2"
// field; smaller values stand in both; a cache without a record is handle 0xFFFF.
TEST(AddProcessorRecords, WideFamiliesCountsAndMissingCachesInTheStandardForm) {
  const struct {
    const char* Name;
    uint16_t Family, Cores, Enabled, Threads;
    uint8_t FamilyByte, CoresByte, EnabledByte, ThreadsByte;
  } Cases[] = {
      {"OneByteEach", 0x00C6, 16, 8, 32, 0xC6, 16, 8, 32},
      {"LargestInOneByte", 0x00FF, 255, 255, 255, 0xFF, 255, 255, 255},
      {"JustBeyondOneByte", 0x0100, 256, 256, 256, 0xFE, 0xFF, 0xFF, 0xFF},
      {"Mixed", 0x0205, 300, 12, 600, 0xFE, 0xFF, 12, 0xFF},
      {"Unknown", 0x0002, 0, 0, 0, 0x02, 0, 0, 0},
  };
  auto Word = [](const Bytes& R, size_t At) { return uint16_t(R[At] | R[At + 1] << 8); };
  for (const auto& C : Cases) {
    Board B;
    Bytes Hob = ProcessorHob(0, 0, 0, {});
    auto Put = [&Hob](size_t At, uint16_t V) {
      Hob[At] = static_cast<uint8_t>(V);
      Hob[At + 1] = static_cast<uint8_t>(V >> 8);
    };
    Put(5, C.Family);
    Put(26, C.Cores);
    Put(28, C.Enabled);
    Put(30, C.Threads);
    B.Hobs.Guid(documented::CacheInfoHob, CacheHob(0, 1, kL1Strings))
        .Guid(documented::ProcessorInfoHob, Hob);
    B.Run();
    ASSERT_EQ(B.Smbios.Records.size(), 2u) << C.Name;
    const Bytes& R = B.Smbios.Records[1];
    EXPECT_EQ(R[6], C.FamilyByte) << C.Name;
    EXPECT_EQ(Word(R, 40), C.Family) << C.Name;
    EXPECT_EQ((Bytes{R[35], R[36], R[37]}), (Bytes{C.CoresByte, C.EnabledByte, C.ThreadsByte}))
        << C.Name;
    EXPECT_EQ((std::vector<uint16_t>{Word(R, 42), Word(R, 44), Word(R, 46)}),
              (std::vector<uint16_t>{C.Cores, C.Enabled, C.Threads}))
        << C.Name;
    EXPECT_EQ((std::vector<uint16_t>{Word(R, 26), Word(R, 28), Word(R, 30)}),
              (std::vector<uint16_t>{0xFFFF, 1, 0xFFFF}))
        << C.Name << ": only the L2 has a record";
  }
}

TEST(AddProcessorRecords, StringOrders) {
  const Bytes Both = Cat({Text("Intel"), Text("Core i7")});
  const struct {
    const char* Name;
    uint8_t ManufacturerFirst, VersionFirst;
    Bytes Strings;
    Bytes Expected;
  } Cases[] = {
      {"ManufacturerFirst", 1, 0, Both,
       Cat({ProcessorRecord(2, 3, 4, kNoCaches), Text("U3E1"), Both, kFixedTexts, {0}})},
      {"VersionFirst", 0, 1, Both,
       Cat({ProcessorRecord(2, 3, 4, kNoCaches),
            Text("U3E1"),
            Text("Core i7"),
            Text("Intel"),
            kFixedTexts,
            {0}})},
      {"NeitherFlag", 0, 0, Both,
       Cat({ProcessorRecord(0, 0, 2, kNoCaches), Text("U3E1"), kFixedTexts, {0}})},
      {"EmptyManufacturer", 1, 0, Cat({Text(""), Text("Core i7")}),
       Cat({ProcessorRecord(0, 2, 3, kNoCaches), Text("U3E1"), Text("Core i7"), kFixedTexts, {0}})},
      {"VersionRunsPastTheHob", 1, 0, Cat({Text("Intel"), {'C', 'o', 'r', 'e'}}),
       Cat({ProcessorRecord(2, 0, 3, kNoCaches), Text("U3E1"), Text("Intel"), kFixedTexts, {0}})},
      {"NoStringsAtAll",
       1,
       0,
       {'I', 'n'},
       Cat({ProcessorRecord(0, 0, 2, kNoCaches), Text("U3E1"), kFixedTexts, {0}})},
  };
  for (const auto& C : Cases) {
    Board B;
    B.Hobs
        .Guid(documented::ProcessorInfoHob,
              ProcessorHob(0, C.ManufacturerFirst, C.VersionFirst, C.Strings))
        .Guid(documented::ProcessorInfoHob,
              ProcessorHob(0, C.ManufacturerFirst, C.VersionFirst, C.Strings));
    B.Run();
    ASSERT_EQ(B.Smbios.Records.size(), 2u) << C.Name;
    EXPECT_EQ(B.Smbios.Records[0], C.Expected) << C.Name;
    EXPECT_EQ(B.Smbios.Records[1], C.Expected) << C.Name << ": each record numbers from 1";
  }
}

TEST(AddCacheRecords, PassesOverHobsThatDoNotHoldAWholeStructure) {
  Bytes Cut = CacheHob(0, 0, {});
  // The fixed part takes 4 + 23 = 27 bytes, so 26 is one byte short.
  Cut.resize(26);
  const struct {
    const char* Name;
    Bytes Data;
  } Cases[] = {
      {"FixedPartCut", Cut},
      {"NoStringSet", CacheHob(0, 0, {})},
      {"OneNul", CacheHob(0, 0, {0})},
      {"NoDoubleNul", CacheHob(0, 0, {'L', '1', 0})},
  };
  for (const auto& C : Cases) {
    Board B;
    // The sound HOB after the bad one shows that a bad HOB is passed over without ending the walk.
    // It also gets handle 1, so the bad one used up none.
    B.Hobs.Guid(documented::CacheInfoHob, C.Data)
        .Guid(documented::CacheInfoHob, CacheHob(0, 2, Bytes{0, 0}));
    B.Run();
    ASSERT_EQ(B.Smbios.Records.size(), 1u) << C.Name;
    Bytes Level3 = kCacheFields;
    Level3[1] = 0x82;
    EXPECT_EQ(B.Smbios.Records[0], Cat({{0x07, 27, 0, 0}, Level3, {0, 0}})) << C.Name;
    // Level bits 2 on processor 0 select slot 2.
    EXPECT_EQ(mCacheHandles[2], 1) << C.Name;
  }
}

TEST(AddCacheRecords, StopsAtAFailingAddYetProcessorsAreAdded) {
  Board B;
  gFailAdd = 2;
  B.Hobs.Guid(documented::CacheInfoHob, CacheHob(0, 0, kL1Strings))
      .Guid(documented::CacheInfoHob, CacheHob(0, 1, kL1Strings))
      .Guid(documented::CacheInfoHob, CacheHob(0, 2, kL1Strings))
      .Guid(documented::ProcessorInfoHob, ProcessorHob(0, 0, 0, {}));
  B.UseHobs(B.Hobs);
  EXPECT_EQ(AddCacheRecords(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(AddProcessorRecords(), EFI_SUCCESS);
  ASSERT_EQ(B.Smbios.Records.size(), 2u);
  EXPECT_EQ(B.Smbios.Records[1],
            Cat({ProcessorRecord(0, 0, 2, {1, 0xFFFF, 0xFFFF}), Text("U3E1"), kFixedTexts, {0}}));
  EXPECT_TRUE(B.Pool.empty());
}

TEST(AddProcessorRecords, WithoutSmbiosNothingIsDone) {
  Board B;
  // The protocol is removed while a processor HOB is present, so the status comes from the missing
  // protocol and not from an empty HOB list.
  B.Protocols.clear();
  B.UseHobs(B.Hobs.Guid(documented::ProcessorInfoHob, ProcessorHob(0, 0, 0, {})));
  EXPECT_EQ(AddCacheRecords(), EFI_UNSUPPORTED);
  EXPECT_EQ(AddProcessorRecords(), EFI_UNSUPPORTED);
}

} // namespace
