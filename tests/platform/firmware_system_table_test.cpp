// The system table: header and CRCs, every service slot filled, consoles, configuration table
// and the HOB list.
#include "tests/platform/firmware_fixture.h"

#include <cstring>

#include "common/firmware_services/efi_hob.h"
#include "platform/firmware/hob_list_builder.h"

namespace emu::test {
namespace {

using SystemTableTest = FirmwareTest;

// The firmware's own CalculateCrc32 recomputes the CRC of all three table headers. Tables sealed
// with the same wrong algorithm would still agree with themselves, so the last step holds that
// service to a known answer.
TEST_F(SystemTableTest, HeadersCarryRevisionAndValidCrc) {
  EFI_SYSTEM_TABLE* St = Fw.SystemTable();
  EXPECT_EQ(St->Hdr.Signature, EFI_SYSTEM_TABLE_SIGNATURE);
  EXPECT_EQ(St->Hdr.Revision, FirmwareOptions{}.SystemTableRevision);
  for (EFI_TABLE_HEADER* Header : {&St->Hdr, &St->BootServices->Hdr, &St->RuntimeServices->Hdr}) {
    const UINT32 Stored = Header->CRC32;
    // The CRC is defined with its own field taken as zero, so the field is cleared for the sum and
    // put back afterwards. Without the restore the live table would keep an invalid header.
    Header->CRC32 = 0;
    UINT32 Computed = 0;
    ASSERT_EQ(Bs()->CalculateCrc32(Header, Header->HeaderSize, &Computed), EFI_SUCCESS);
    Header->CRC32 = Stored;
    EXPECT_EQ(Computed, Stored);
  }
  // These nine ASCII digits are the customary CRC-32 check input, and 0xCBF43926 is the result the
  // standard algorithm gives.
  UINT32 Check = 0;
  ASSERT_EQ(Bs()->CalculateCrc32("123456789", 9, &Check), EFI_SUCCESS);
  EXPECT_EQ(Check, 0xCBF43926u);
}

// A plain TEST, because a Firmware with its own options is built here and only one may exist at a
// time.
TEST(SystemTableRevisionTest, RevisionComesFromTheOptions) {
  FirmwareOptions Options;
  Options.SystemTableRevision = 0x0001FFFF;
  Firmware Fw(Options);
  EXPECT_EQ(Fw.SystemTable()->Hdr.Revision, 0x0001FFFFu);
}

// No slot is empty; one this firmware lacks answers EFI_UNSUPPORTED and is recorded.
TEST_F(SystemTableTest, EverySlotIsFilled) {
  // Everything after the header is read as one array of pointers, so a slot is covered without
  // being named here. This holds only while each member is 8 bytes wide, as on a 64-bit build.
  const auto* Slots = reinterpret_cast<void* const*>(reinterpret_cast<const uint8_t*>(Bs()) +
                                                     sizeof(EFI_TABLE_HEADER));
  for (size_t I = 0; I < (sizeof(EFI_BOOT_SERVICES) - sizeof(EFI_TABLE_HEADER)) / 8; ++I) {
    EXPECT_NE(Slots[I], nullptr) << "boot-services slot " << I;
  }
  Slots = reinterpret_cast<void* const*>(reinterpret_cast<const uint8_t*>(Rt()) +
                                         sizeof(EFI_TABLE_HEADER));
  for (size_t I = 0; I < (sizeof(EFI_RUNTIME_SERVICES) - sizeof(EFI_TABLE_HEADER)) / 8; ++I) {
    EXPECT_NE(Slots[I], nullptr) << "runtime-services slot " << I;
  }
  // Exactly one record is expected below, so no earlier step of this test may call an unsupported
  // service.
  EXPECT_EQ(Bs()->ConnectController(nullptr, nullptr, nullptr, FALSE), EFI_UNSUPPORTED);
  const auto Unsupported = Fw.Log().Of(TraceKind::Unsupported);
  ASSERT_EQ(Unsupported.size(), 1u);
  EXPECT_EQ(Unsupported[0].Service, "ConnectController");
}

TEST_F(SystemTableTest, ConsolesCaptureOutputAndScriptInput) {
  EFI_SYSTEM_TABLE* St = Fw.SystemTable();
  ASSERT_EQ(St->ConOut->OutputString(St->ConOut, u"Press Y\r\n"), EFI_SUCCESS);
  EXPECT_EQ(Fw.ConsoleText(), "Press Y\r\n");

  EFI_INPUT_KEY Key{};
  // With no key queued, the read and the event must agree that nothing is ready.
  EXPECT_EQ(St->ConIn->ReadKeyStroke(St->ConIn, &Key), EFI_NOT_READY);
  EXPECT_EQ(Bs()->CheckEvent(St->ConIn->WaitForKey), EFI_NOT_READY);
  // A key due at 5 ms of virtual time arrives while the driver polls: each check takes the clock
  // at most 1 ms towards it.
  Fw.QueueKey({0, u'y'}, 5000000);
  // Counting starts at 1 so that the successful check is included. At 1 ms a check, four checks
  // find nothing and the fifth reaches 5 ms and succeeds.
  int Polls = 1;
  while (Bs()->CheckEvent(St->ConIn->WaitForKey) != EFI_SUCCESS) {
    ++Polls;
  }
  EXPECT_EQ(Polls, 5);
  EXPECT_GE(Fw.Clock().Nanoseconds(), 5000000u);
  ASSERT_EQ(St->ConIn->ReadKeyStroke(St->ConIn, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, u'y');
  // The first read consumed the only queued key.
  EXPECT_EQ(St->ConIn->ReadKeyStroke(St->ConIn, &Key), EFI_NOT_READY);
}

// Polling for a key that the script never gives would never end: the boot ends as hung.
TEST_F(SystemTableTest, PollingForAKeyThatNeverComesIsAHang) {
  EFI_SYSTEM_TABLE* St = Fw.SystemTable();
  // The loop has no way out of its own. Control returns here only because the firmware ends the
  // boot inside CheckEvent, and Run reports that as false.
  EXPECT_FALSE(Fw.Run([&] {
    while (Bs()->CheckEvent(St->ConIn->WaitForKey) != EFI_SUCCESS) {
    }
  }));
  ASSERT_TRUE(Fw.Reset().has_value());
  EXPECT_TRUE(Fw.Reset()->Hang);
  EXPECT_EQ(Fw.Log().Count(TraceKind::Hang), 1u);
}

TEST_F(SystemTableTest, ConfigurationTableAddReplaceRemove) {
  int First = 0;
  int Second = 0;
  ASSERT_EQ(Bs()->InstallConfigurationTable(&kTestProtocol, &First), EFI_SUCCESS);
  // The GUID is the key: a second install under it replaces the pointer and leaves the count at 1.
  // A null table removes the entry, and a second removal finds nothing.
  ASSERT_EQ(Bs()->InstallConfigurationTable(&kTestProtocol, &Second), EFI_SUCCESS);
  EXPECT_EQ(Fw.SystemTable()->NumberOfTableEntries, 1u);
  EXPECT_EQ(Fw.SystemTable()->ConfigurationTable[0].VendorTable, &Second);
  EXPECT_EQ(Bs()->InstallConfigurationTable(&kTestProtocol, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Bs()->InstallConfigurationTable(&kTestProtocol, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Fw.SystemTable()->NumberOfTableEntries, 0u);
}

// The builder's list, installed: hand-off first with the end HOB's address, 8-byte records.
TEST(HobListTest, InstalledListIsWellFormed) {
  const uint8_t Data[5] = {1, 2, 3, 4, 5};
  FirmwareOptions Options;
  // Only the GUID and capsule records are added by hand; the hand-off and end records in the
  // expected list come from the builder.
  Options.HobList =
      HobListBuilder().AddGuid(kTestProtocol, Data).AddCapsule(0x10000, 0x2000).Build();
  Firmware Fw(Options);
  const auto* List = static_cast<const uint8_t*>(Fw.FindConfigurationTable(EFI_HOB_LIST_GUID));
  ASSERT_NE(List, nullptr);
  ASSERT_EQ(reinterpret_cast<uintptr_t>(List) % 8, 0u);
  std::vector<uint16_t> Types;
  size_t Offset = 0;
  // Each HobLength leads to the next record. The loop leaves before adding the end record's
  // length, so Offset still points at that record for the address check below.
  for (;;) {
    EFI_HOB_GENERIC_HEADER Header{};
    std::memcpy(&Header, List + Offset, sizeof(Header));
    Types.push_back(Header.HobType);
    EXPECT_EQ(Header.HobLength % 8, 0u);
    if (Header.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      break;
    }
    Offset += Header.HobLength;
  }
  EXPECT_EQ(Types,
            (std::vector<uint16_t>{EFI_HOB_TYPE_HANDOFF, EFI_HOB_TYPE_GUID_EXTENSION,
                                   EFI_HOB_TYPE_UEFI_CAPSULE, EFI_HOB_TYPE_END_OF_HOB_LIST}));
  const auto* Handoff = reinterpret_cast<const EFI_HOB_HANDOFF_INFO_TABLE*>(List);
  // The hand-off holds an absolute address, so it must match the list where it is installed, not
  // where it was built.
  EXPECT_EQ(Handoff->EfiEndOfHobList, reinterpret_cast<uintptr_t>(List + Offset));
  const auto* Guid = reinterpret_cast<const EFI_HOB_GUID_TYPE*>(List + sizeof(*Handoff));
  EXPECT_EQ(Guid->Header.HobLength, 32u); // 24 + 5, rounded up
  // Guid + 1 skips the 8-byte header and 16-byte GUID to reach the data. Only the 5 data bytes are
  // compared, not the 3 bytes of padding.
  EXPECT_EQ(std::memcmp(Guid + 1, Data, sizeof(Data)), 0);
}

// One firmware at a time: a second instance while one runs is refused.
TEST(FirmwareInstanceTest, OnlyOneAtATime) {
  Firmware First;
  EXPECT_THROW(Firmware Second, std::logic_error);
}

} // namespace
} // namespace emu::test
