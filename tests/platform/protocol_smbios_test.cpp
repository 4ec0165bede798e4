// The SMBIOS protocol: handles, walks, refusal of malformed structures, string updates, the
// assembled table and its dmidecode dump decoded by the real dmidecode.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/protocols/smbios_dump.h"
#include "platform/protocols/smbios_protocol.h"
#include "tests/platform/protocol_test_bed.h"

namespace emu {
namespace {

// Type 1 (system information): manufacturer string 1, product string 2, then the string set.
const uint8_t kSystem[] = {1,   8,   0, 0,   1,   2,   0,   0,   'C', 'o', 'n', 't', 'o',
                           's', 'o', 0, 'B', 'o', 'a', 'r', 'd', ' ', 'X', 0,   0};
// An OEM type with no strings.
const uint8_t kOem[] = {0xDD, 5, 0, 0, 0, 0, 0};

// Each test gets an empty SMBIOS store on its own bed. Bed is declared first because Smbios takes
// its environment from it, and Protocol is read from Smbios last. Structures are added through the
// protocol, while Structures() and Table() show what was stored.
class SmbiosProtocolTest : public testing::Test {
protected:
  ProtocolTestBed Bed;
  SmbiosProtocol Smbios{Bed.Environment()};
  EFI_SMBIOS_PROTOCOL* Protocol = Smbios.Interface();

  // The bytes are copied into a heap buffer of exactly their size that the bed reports as known.
  // The protocol can thus find where a record ends, even a malformed one.
  EFI_STATUS Add(std::span<const uint8_t> Bytes, EFI_SMBIOS_HANDLE* Handle) {
    return Protocol->Add(Protocol, nullptr, Handle,
                         reinterpret_cast<EFI_SMBIOS_TABLE_HEADER*>(Bed.Buffer(Bytes)));
  }
  EFI_SMBIOS_HANDLE AddNew(std::span<const uint8_t> Bytes) {
    // The reserved handle asks the protocol to choose one, and Add writes the choice back.
    EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
    EXPECT_EQ(Add(Bytes, &Handle), EFI_SUCCESS);
    return Handle;
  }
};

TEST_F(SmbiosProtocolTest, AddAssignsHandlesAndGetNextWalksInOrderWithTypeFilter) {
  EXPECT_EQ(Protocol->MajorVersion, 3);
  EXPECT_EQ(AddNew(kSystem), 0x0000);
  EXPECT_EQ(AddNew(kOem), 0x0001);
  EFI_SMBIOS_HANDLE Chosen = 0x0040;
  ASSERT_EQ(Add(kOem, &Chosen), EFI_SUCCESS);
  EXPECT_EQ(Chosen, 0x0040);
  // Assignment takes the lowest free handle, not one past the highest: 0 and 1 are used, so this
  // gets 2 despite 0x40.
  EXPECT_EQ(AddNew(kSystem), 0x0002);

  EFI_SMBIOS_HANDLE InUse = 0x0001;
  EXPECT_EQ(Add(kOem, &InUse), EFI_ALREADY_STARTED);
  EFI_SMBIOS_HANDLE Reserved = 0xFF00;
  // 0xFF00 is refused although nothing uses it, so the range open to callers ends below it.
  EXPECT_EQ(Add(kOem, &Reserved), EFI_INVALID_PARAMETER);

  auto Walk = [&](const EFI_SMBIOS_TYPE* Type) {
    std::vector<EFI_SMBIOS_HANDLE> Seen;
    EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
    EFI_SMBIOS_TABLE_HEADER* Record = nullptr;
    // A non-null start value proves that GetNext overwrites it with the null producer given to
    // Add.
    EFI_HANDLE Producer = reinterpret_cast<EFI_HANDLE>(1);
    // Handle is both cursor and result: the reserved value starts the walk, and each call moves on
    // from the handle it is given.
    while (Protocol->GetNext(Protocol, &Handle, const_cast<EFI_SMBIOS_TYPE*>(Type), &Record,
                             &Producer) == EFI_SUCCESS) {
      EXPECT_EQ(Record->Handle, Handle); // the stored copy carries its handle
      EXPECT_EQ(Producer, nullptr);
      Seen.push_back(Handle);
    }
    // The end of the walk puts the reserved value back, so the same variable could start a new
    // walk.
    EXPECT_EQ(Handle, SMBIOS_HANDLE_PI_RESERVED);
    return Seen;
  };
  // The walk follows insertion, not handle value, so 0x0002 comes after 0x0040.
  EXPECT_EQ(Walk(nullptr), (std::vector<EFI_SMBIOS_HANDLE>{0x0000, 0x0001, 0x0040, 0x0002}));
  const EFI_SMBIOS_TYPE Oem = 0xDD;
  EXPECT_EQ(Walk(&Oem), (std::vector<EFI_SMBIOS_HANDLE>{0x0001, 0x0040}));
  EXPECT_EQ(Bed.Log.Count(TraceKind::Effect), 6u); // four added, two refused
}

TEST_F(SmbiosProtocolTest, MalformedStructuresAreRefusedWithoutReadingPastTheirBuffer) {
  const std::vector<std::vector<uint8_t>> Cases = {
      {1, 8, 0},                                // shorter than a header
      {1, 3, 0, 0, 0, 0},                       // formatted length below the header
      {1, 8, 0, 0, 1, 2, 0, 0},                 // no string set at all
      {1, 8, 0, 0, 1, 2, 0, 0, 'A', 0, 'B', 0}, // string set never closed
      {0xDD, 40, 0, 0, 0, 0, 0},                // formatted length beyond the buffer
      {127, 4, 0, 0, 0, 0},                     // the end structure is the protocol's own
  };
  for (const auto& Case : Cases) {
    EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
    EXPECT_EQ(Add(Case, &Handle), EFI_INVALID_PARAMETER) << "case of " << Case.size() << " bytes";
    // A refusal must leave the caller's handle alone, so no handle appears to have been assigned.
    EXPECT_EQ(Handle, SMBIOS_HANDLE_PI_RESERVED);
  }
  EXPECT_TRUE(Smbios.Structures().empty());
  EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
  EXPECT_EQ(Protocol->Add(Protocol, nullptr, &Handle, nullptr), EFI_INVALID_PARAMETER);
  // Bytes past the double NUL belong to the caller and are not taken.
  const uint8_t Trailing[] = {0xDD, 5, 0, 0, 0, 'A', 0, 0, 0xEE, 0xEE};
  AddNew(Trailing);
  // 5 formatted bytes, 'A' and two NULs make 8 of the 10 bytes.
  EXPECT_EQ(Smbios.Structures().back().Bytes.size(), 8u);
}

TEST_F(SmbiosProtocolTest, UpdateStringAndRemove) {
  EFI_SMBIOS_HANDLE Handle = AddNew(kSystem);
  UINTN Number = 2;
  char Product[] = "Z";
  ASSERT_EQ(Protocol->UpdateString(Protocol, &Handle, &Number, Product), EFI_SUCCESS);
  const auto& Bytes = Smbios.Structures().front().Bytes;
  // Offset 8 is the formatted length, where the strings begin. The length 11 is given because the
  // text contains NULs: 7 for Contoso, its NUL, Z and the two closing NULs.
  EXPECT_EQ(std::string(Bytes.begin() + 8, Bytes.end()), std::string("Contoso\0Z\0\0", 11));

  // The structure has two strings, and an update can replace one but not append a third.
  Number = 3;
  EXPECT_EQ(Protocol->UpdateString(Protocol, &Handle, &Number, Product), EFI_NOT_FOUND);
  Number = 1;
  // One character over the limit, so this tests the boundary itself.
  std::string Long(kSmbiosStringMaxLength + 1, 'x');
  EXPECT_EQ(Protocol->UpdateString(Protocol, &Handle, &Number, Long.data()), EFI_UNSUPPORTED);
  // The two bytes fill their buffer with no NUL, so the search for the end of the string has to
  // stop at the buffer's edge.
  auto* Unterminated = reinterpret_cast<CHAR8*>(Bed.Buffer({'a', 'b'}));
  EXPECT_EQ(Protocol->UpdateString(Protocol, &Handle, &Number, Unterminated),
            EFI_INVALID_PARAMETER);

  EXPECT_EQ(Protocol->Remove(Protocol, Handle), EFI_SUCCESS);
  EXPECT_EQ(Protocol->Remove(Protocol, Handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Protocol->UpdateString(Protocol, &Handle, &Number, Product), EFI_INVALID_PARAMETER);
  EXPECT_EQ(AddNew(kOem), Handle); // a removed handle is free again
}

TEST_F(SmbiosProtocolTest, TableKeepsInsertionOrderAndEndsWithTheEndStructure) {
  EFI_SMBIOS_HANDLE Chosen = 0x0005;
  ASSERT_EQ(Add(kOem, &Chosen), EFI_SUCCESS);
  AddNew(kSystem);
  std::vector<uint8_t> Table = Smbios.Table();
  // The extra 6 bytes are the end structure, a 4-byte header and two NULs, which Table() adds
  // itself.
  ASSERT_EQ(Table.size(), sizeof kOem + sizeof kSystem + 6);
  EXPECT_EQ(Table[0], 0xDD);
  EXPECT_EQ(Table[2], 0x05);
  EXPECT_EQ(Table[sizeof kOem], 1);
  // The system structure took handle 0 and the OEM one holds 5, which leaves 1 for the end
  // structure.
  EXPECT_EQ(std::vector<uint8_t>(Table.end() - 6, Table.end()),
            (std::vector<uint8_t>{127, 4, 0x01, 0x00, 0, 0})); // the lowest free handle
}

// Returns whatever the command printed, or an empty string if it couldn't be started. The exit
// status is dropped, so a caller has to judge by the text.
std::string RunCommand(const std::string& Command) {
  std::string Output;
  FILE* Pipe = popen(Command.c_str(), "r");
  if (Pipe == nullptr) {
    return Output;
  }
  char Buffer[4096];
  for (size_t Read; (Read = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;) {
    // Appends by count, since fread adds no terminating NUL and the output may contain some.
    Output.append(Buffer, Read);
  }
  pclose(Pipe);
  return Output;
}

TEST_F(SmbiosProtocolTest, DmidecodeDecodesTheDump) {
  const char* Dmidecode = "/usr/sbin/dmidecode";
  if (!std::filesystem::exists(Dmidecode)) {
    GTEST_SKIP() << "dmidecode is not installed at " << Dmidecode;
  }
  AddNew(kSystem);
  AddNew(kOem);
  std::vector<uint8_t> Table = Smbios.Table();
  std::vector<uint8_t> Dump = SmbiosDmidecodeDump(Table, Smbios.Version());
  // The sum is kept in 8 bits on purpose: a valid entry point's bytes, checksum included, add up
  // to 0 modulo 256.
  uint8_t Sum = 0;
  for (size_t Index = 0; Index < sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT); ++Index) {
    Sum += Dump[Index];
  }
  EXPECT_EQ(Sum, 0);

  // The process id keeps test processes that run at the same time from sharing a file.
  auto Path =
      std::filesystem::temp_directory_path() / ("smbios-" + std::to_string(getpid()) + ".bin");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // dmidecode opens the file. A named stream would still be open then.
  std::ofstream(Path, std::ios::binary)
      .write(reinterpret_cast<const char*>(Dump.data()), static_cast<std::streamsize>(Dump.size()));
  std::string Output =
      RunCommand(std::string(Dmidecode) + " --from-dump " + Path.string() + " 2>&1");
  // Removed before the checks, so a failed expectation leaves no file behind.
  std::filesystem::remove(Path);
  EXPECT_NE(Output.find("SMBIOS 3.2.0 present."), std::string::npos) << Output;
  EXPECT_NE(Output.find("Handle 0x0000, DMI type 1, 8 bytes"), std::string::npos) << Output;
  EXPECT_NE(Output.find("Manufacturer: Contoso"), std::string::npos) << Output;
  EXPECT_NE(Output.find("Product Name: Board X"), std::string::npos) << Output;
  // dmidecode prints types in decimal, so 0xDD shows as 221.
  EXPECT_NE(Output.find("Handle 0x0001, DMI type 221, 5 bytes"), std::string::npos) << Output;
  EXPECT_NE(Output.find("Handle 0x0002, DMI type 127, 4 bytes"), std::string::npos) << Output;
  // Catches complaints that dmidecode prints beside otherwise correct output; standard error was
  // merged into Output for this.
  EXPECT_EQ(Output.find("Invalid"), std::string::npos) << Output;
  EXPECT_EQ(Output.find("Wrong"), std::string::npos) << Output;
}

} // namespace
} // namespace emu
