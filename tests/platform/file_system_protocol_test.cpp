// The emulated volume's file protocol, called as a driver calls it: open modes and attribute
// rules, directory listings with the buffer-too-small exchange, write protection, a full volume,
// deletion and positions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/protocols/file_system/file_system_protocol.h"
#include "tests/platform/protocol_test_bed.h"

namespace emu {
namespace {

// UEFI status codes written out: errors have the top bit set.
constexpr EFI_STATUS kHigh = 0x8000000000000000ULL;
constexpr EFI_STATUS kInvalidParameter = kHigh | 2;
constexpr EFI_STATUS kUnsupported = kHigh | 3;
constexpr EFI_STATUS kBufferTooSmall = kHigh | 5;
constexpr EFI_STATUS kWriteProtected = kHigh | 8;
constexpr EFI_STATUS kVolumeFull = kHigh | 11;
constexpr EFI_STATUS kNotFound = kHigh | 14;
constexpr EFI_STATUS kAccessDenied = kHigh | 15;
// A warning has the top bit clear, so it does not count as an error: the file stays, but the
// handle is closed all the same.
constexpr EFI_STATUS kWarnDeleteFailure = 2;

constexpr UINT64 kRead = 1, kWrite = 2, kCreate = 0x8000000000000000ULL;
constexpr UINT64 kReadOnly = 0x01, kHidden = 0x02, kSystem = 0x04, kDirectory = 0x10,
                 kArchive = 0x20;

// The protocol works on the fixture's own Volume, not on a snapshot: files added in the
// constructor body, after FileSystem was built, are visible through it, and tests flip
// WriteProtected or read back data directly. FileSystem is declared last because its initializer
// uses Bed and Volume.
class FileSystemTest : public ::testing::Test {
protected:
  FileSystemTest() {
    Volume.Name = "disk0";
    Volume.AddFile(u"\\EFI\\UpdateCapsule\\Update.cap", {1, 2, 3, 4, 5});
    Volume.AddFile(u"\\EFI\\UpdateCapsule\\Locked.cap", {9}, kReadOnly);
    Volume.AddFile(u"\\Hidden.bin", {7, 7}, kHidden | kSystem);
  }
  // Uses EXPECT_EQ because a fatal gtest assertion cannot stand in a function that returns a
  // value; a failed open hands back whatever OpenVolume left in Root. The caller closes the
  // handle.
  EFI_FILE_PROTOCOL* OpenRoot() {
    EFI_FILE_PROTOCOL* Root = nullptr;
    EXPECT_EQ(Protocol().OpenVolume(&Protocol(), &Root), EFI_SUCCESS);
    return Root;
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL& Protocol() { return *FileSystem.Interface(); }

  ProtocolTestBed Bed;
  VolumeImage Volume;
  FileSystemProtocol FileSystem{Bed.Environment(), Volume};
};

// The cases run in order on one volume, so the protected attempt at \New.bin comes while the file
// does not exist yet, and the next case creates it. Dots are resolved on the way:
// EFI\UpdateCapsule\.\.. is EFI, and the rest leads back to Update.cap, while ".." above the root
// finds nothing.
TEST_F(FileSystemTest, OpenFollowsModesAttributesAndCase) {
  struct Case {
    const char16_t* Name;
    UINT64 Mode;
    UINT64 Attributes;
    bool WriteProtected;
    EFI_STATUS Expected;
  } const Cases[] = {
      {u"\\efi\\updatecapsule\\UPDATE.CAP", kRead, 0, false, EFI_SUCCESS},
      {u"EFI\\UpdateCapsule\\.\\..\\UpdateCapsule\\Update.cap", kRead | kWrite, 0, false,
       EFI_SUCCESS},
      {u"\\EFI\\UpdateCapsule\\Locked.cap", kRead, 0, false, EFI_SUCCESS},
      {u"\\EFI\\UpdateCapsule\\Locked.cap", kRead | kWrite, 0, false, kAccessDenied},
      {u"\\EFI\\UpdateCapsule\\Update.cap", kRead | kWrite, 0, true, kWriteProtected},
      {u"\\New.bin", kRead | kWrite | kCreate, 0, true, kWriteProtected},
      {u"\\New.bin", kRead | kWrite | kCreate, 0, false, EFI_SUCCESS},
      {u"\\Missing.bin", kRead | kWrite, 0, false, kNotFound},
      {u"\\Missing\\New.bin", kRead | kWrite | kCreate, 0, false, kNotFound},
      {u"\\..", kRead, 0, false, kNotFound},
      {u"\\EFI\\UpdateCapsule\\Update.cap\\x", kRead, 0, false, kNotFound},
      {u"\\EFI", kWrite, 0, false, kInvalidParameter},                    // write without read
      {u"\\EFI", kRead | kCreate, 0, false, kInvalidParameter},           // create without write
      {u"\\X", kRead | kWrite | kCreate, 0x08, false, kInvalidParameter}, // reserved bit
  };
  for (size_t I = 0; I < std::size(Cases); I++) {
    const Case& Test = Cases[I];
    SCOPED_TRACE(I);
    Volume.WriteProtected = Test.WriteProtected;
    EFI_FILE_PROTOCOL* Root = OpenRoot();
    // A non-null start value, so that the null check after a refusal proves Open cleared the
    // pointer itself.
    EFI_FILE_PROTOCOL* File = reinterpret_cast<EFI_FILE_PROTOCOL*>(1);
    EXPECT_EQ(Root->Open(Root, &File, reinterpret_cast<const CHAR16*>(Test.Name), Test.Mode,
                         Test.Attributes),
              Test.Expected);
    if (Test.Expected == EFI_SUCCESS) {
      ASSERT_NE(File, nullptr);
      EXPECT_EQ(File->Close(File), EFI_SUCCESS);
    } else {
      EXPECT_EQ(File, nullptr);
    }
    EXPECT_EQ(Root->Close(Root), EFI_SUCCESS);
  }
  EXPECT_NE(Volume.Find(u"\\NEW.BIN"), nullptr);
  // Created with attributes 0, yet the new file carries the archive bit.
  EXPECT_EQ(Volume.Find(u"\\NEW.BIN")->Attributes, kArchive);
  // Refused opens must not leave a handle behind either.
  EXPECT_EQ(FileSystem.OpenHandles(), 0u);
}

// The listing of a subdirectory: ".", "..", then the files, each after a size-0 call that
// names the needed size; the end reads as size 0.
TEST_F(FileSystemTest, DirectoryReadsUseTheBufferTooSmallExchange) {
  EFI_FILE_PROTOCOL* Root = OpenRoot();
  EFI_FILE_PROTOCOL* Directory = nullptr;
  ASSERT_EQ(Root->Open(Root, &Directory, u"\\EFI\\UpdateCapsule", kRead, 0), EFI_SUCCESS);
  struct Entry {
    std::u16string Name;
    UINT64 FileSize;
    UINT64 Attributes;
  } const Expected[] = {
      {u".", 0, kDirectory},
      {u"..", 0, kDirectory},
      {u"Update.cap", 5, 0},
      {u"Locked.cap", 1, kReadOnly},
  };
  for (const auto& Want : Expected) {
    // Each round starts at size 0. The refused read must not move the listing on, or the second
    // read would return the following entry's name.
    UINTN Size = 0;
    ASSERT_EQ(Directory->Read(Directory, &Size, nullptr), kBufferTooSmall);
    // The fixed part of EFI_FILE_INFO takes 80 bytes, then the name with its NUL in two-byte
    // characters: "Update.cap" needs 80 + 11 * 2 = 102.
    ASSERT_EQ(Size, 80 + (Want.Name.size() + 1) * 2);
    std::vector<uint8_t> Buffer(Size);
    ASSERT_EQ(Directory->Read(Directory, &Size, Buffer.data()), EFI_SUCCESS);
    UINT64 RecordSize, FileSize, Attributes;
    // Offsets in EFI_FILE_INFO: Size at 0, FileSize at 8, Attribute at 72, FileName at 80.
    std::memcpy(&RecordSize, Buffer.data(), 8);
    std::memcpy(&FileSize, Buffer.data() + 8, 8);
    std::memcpy(&Attributes, Buffer.data() + 72, 8);
    EXPECT_EQ(RecordSize, Size);
    EXPECT_EQ(FileSize, Want.FileSize);
    EXPECT_EQ(Attributes, Want.Attributes);
    std::u16string Name(Want.Name.size(), u'\0');
    std::memcpy(Name.data(), Buffer.data() + 80, Name.size() * 2);
    EXPECT_EQ(Name, Want.Name);
    EXPECT_EQ(Buffer[Size - 2] | Buffer[Size - 1], 0);
  }
  // Room for any entry here, so the size of 0 means the end of the listing and not a short buffer.
  UINTN Size = 200;
  std::vector<uint8_t> Buffer(Size);
  EXPECT_EQ(Directory->Read(Directory, &Size, Buffer.data()), EFI_SUCCESS);
  EXPECT_EQ(Size, 0u);
  // Rewinding lists it again; a directory has no other position.
  EXPECT_EQ(Directory->SetPosition(Directory, 0), EFI_SUCCESS);
  EXPECT_EQ(Directory->SetPosition(Directory, 3), kUnsupported);
  Size = 0;
  EXPECT_EQ(Directory->Read(Directory, &Size, nullptr), kBufferTooSmall);
  // Back at ".": 80 + 2 * 2 bytes.
  EXPECT_EQ(Size, 84u);
  Directory->Close(Directory);
  Root->Close(Root);
}

TEST_F(FileSystemTest, ReadWritePositionsInfoAndAFullVolume) {
  // Capacity counts file data: Update.cap 5, Locked.cap 1 and Hidden.bin 2 make 8 of the 12 bytes.
  Volume.Capacity = 5 + 1 + 2 + 4; // four bytes left
  EFI_FILE_PROTOCOL* Root = OpenRoot();
  EFI_FILE_PROTOCOL* File = nullptr;
  ASSERT_EQ(Root->Open(Root, &File, u"\\EFI\\UpdateCapsule\\Update.cap", kRead | kWrite, 0),
            EFI_SUCCESS);
  uint8_t Bytes[8] = {};
  UINTN Size = sizeof(Bytes);
  EXPECT_EQ(File->Read(File, &Size, Bytes), EFI_SUCCESS);
  EXPECT_EQ(Size, 5u);
  EXPECT_EQ(Bytes[4], 5);
  Size = sizeof(Bytes);
  EXPECT_EQ(File->Read(File, &Size, Bytes), EFI_SUCCESS); // at the end: nothing more
  EXPECT_EQ(Size, 0u);
  const uint8_t More[] = {0xA, 0xB, 0xC, 0xD, 0xE};
  Size = 5;
  // The position is 5 after the reads, so five more bytes would bring the volume to 13 of 12. The
  // write is refused whole: had it stored a part, the four bytes below would no longer fit.
  EXPECT_EQ(File->Write(File, &Size, More), kVolumeFull);
  Size = 4;
  EXPECT_EQ(File->Write(File, &Size, More), EFI_SUCCESS);
  UINT64 Position = 0;
  EXPECT_EQ(File->GetPosition(File, &Position), EFI_SUCCESS);
  EXPECT_EQ(Position, 9u);
  // All ones is the UEFI request for the end of the file. The position must read back as 9, not as
  // the value passed in.
  EXPECT_EQ(File->SetPosition(File, ~UINT64{0}), EFI_SUCCESS);
  EXPECT_EQ(File->GetPosition(File, &Position), EFI_SUCCESS);
  EXPECT_EQ(Position, 9u);
  EXPECT_EQ(File->Flush(File), EFI_SUCCESS);

  UINTN InfoSize = 0;
  EXPECT_EQ(File->GetInfo(File, &EFI_FILE_INFO_ID, &InfoSize, nullptr), kBufferTooSmall);
  // The name is the last path component alone: ten characters and a NUL, not the full path.
  EXPECT_EQ(InfoSize, 80u + 11 * 2);
  std::vector<uint8_t> Info(InfoSize);
  EXPECT_EQ(File->GetInfo(File, &EFI_FILE_INFO_ID, &InfoSize, Info.data()), EFI_SUCCESS);
  UINT64 FileSize, Attributes;
  std::memcpy(&FileSize, Info.data() + 8, 8);
  std::memcpy(&Attributes, Info.data() + 72, 8);
  EXPECT_EQ(FileSize, 9u);
  // The file was added with attributes 0; the write turned the archive bit on.
  EXPECT_EQ(Attributes, kArchive);
  File->Close(File);

  // Read-only open: writes and flushes are refused.
  ASSERT_EQ(Root->Open(Root, &File, u"\\Hidden.bin", kRead, 0), EFI_SUCCESS);
  Size = 1;
  EXPECT_EQ(File->Write(File, &Size, More), kAccessDenied);
  EXPECT_EQ(File->Flush(File), kAccessDenied);
  EFI_FILE_CLOSE Close = File->Close; // the handle's memory goes with it
  Close(File);
  // A closed handle is no longer accepted.
  EXPECT_EQ(Close(File), kInvalidParameter);
  Root->Close(Root);
  // The four accepted bytes follow the original five, and 0xE from the refused write is nowhere.
  EXPECT_EQ(Volume.Find(u"\\EFI\\UpdateCapsule\\Update.cap")->Data,
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 0xA, 0xB, 0xC, 0xD}));
}

// The cases share one volume, so their order matters: Hidden.bin has to survive the read-only
// handle in the third case for the fourth to delete it.
TEST_F(FileSystemTest, DeleteRemovesWritableFilesAndAlwaysCloses) {
  struct Case {
    const char16_t* Name;
    UINT64 Mode;
    bool WriteProtected;
    EFI_STATUS Expected;
  } const Cases[] = {
      {u"\\EFI\\UpdateCapsule\\Locked.cap", kRead, false, kWarnDeleteFailure},
      {u"\\EFI", kRead | kWrite, false, kWarnDeleteFailure}, // not empty
      {u"\\Hidden.bin", kRead, true, kWarnDeleteFailure},
      {u"\\Hidden.bin", kRead | kWrite, false, EFI_SUCCESS},
  };
  for (const auto& Test : Cases) {
    Volume.WriteProtected = Test.WriteProtected;
    EFI_FILE_PROTOCOL* Root = OpenRoot();
    EFI_FILE_PROTOCOL* File = nullptr;
    ASSERT_EQ(Root->Open(Root, &File, reinterpret_cast<const CHAR16*>(Test.Name), Test.Mode, 0),
              EFI_SUCCESS);
    EXPECT_EQ(File->Delete(File), Test.Expected);
    // The file is gone exactly when Delete reports success; after a warning it must still be
    // found.
    EXPECT_EQ(Volume.Find(Test.Name) == nullptr, Test.Expected == EFI_SUCCESS);
    Root->Close(Root);
    // Only the root was closed by hand, so a count of 0 shows that Delete released the file's
    // handle, on a warning as well.
    EXPECT_EQ(FileSystem.OpenHandles(), 0u);
  }
}

// Every member takes part in the fault plan: a failed call hands back the planned status.
TEST_F(FileSystemTest, MembersFailAsTheFaultPlanSays) {
  int Calls = 0;
  ProtocolEnvironment Environment = Bed.Environment();
  // The plan is asked once per service call, and the count rises before the name is compared:
  // OpenVolume is call 1, the first File.Open is call 2 and fails, the second is call 3 and
  // passes.
  Environment.Fault = [&Calls](std::string_view Service) -> std::optional<EFI_STATUS> {
    return ++Calls == 2 && Service == "File.Open" ? std::optional<EFI_STATUS>(kHigh | 7)
                                                  : std::nullopt;
  };
  FileSystemProtocol Faulty(Environment, Volume);
  EFI_FILE_PROTOCOL* Root = nullptr;
  ASSERT_EQ(Faulty.Interface()->OpenVolume(Faulty.Interface(), &Root), EFI_SUCCESS);
  EFI_FILE_PROTOCOL* File = nullptr;
  // Hidden.bin exists and opens for reading, so this status can only come from the plan.
  EXPECT_EQ(Root->Open(Root, &File, u"\\Hidden.bin", kRead, 0), kHigh | 7);
  // The planned failure must leave the root handle usable, so the same call now succeeds.
  EXPECT_EQ(Root->Open(Root, &File, u"\\Hidden.bin", kRead, 0), EFI_SUCCESS);
  File->Close(File);
  Root->Close(Root);
}

// A Delete that the fault plan fails (a warning such as EFI_WARN_DELETE_FAILURE included) still
// closes its handle, as every Delete does, and leaves the file.
TEST_F(FileSystemTest, ADeleteFailedByTheFaultPlanClosesItsHandle) {
  ProtocolEnvironment Environment = Bed.Environment();
  Environment.Fault = [](std::string_view Service) -> std::optional<EFI_STATUS> {
    return Service == "File.Delete" ? std::optional<EFI_STATUS>(kWarnDeleteFailure) : std::nullopt;
  };
  FileSystemProtocol Faulty(Environment, Volume);
  EFI_FILE_PROTOCOL* Root = nullptr;
  ASSERT_EQ(Faulty.Interface()->OpenVolume(Faulty.Interface(), &Root), EFI_SUCCESS);
  EFI_FILE_PROTOCOL* File = nullptr;
  ASSERT_EQ(Root->Open(Root, &File, u"\\Hidden.bin", kRead | kWrite, 0), EFI_SUCCESS);
  const auto Close = File->Close; // the handle's memory goes with it
  EXPECT_EQ(File->Delete(File), kWarnDeleteFailure);
  EXPECT_EQ(Close(File), kInvalidParameter); // already closed
  EXPECT_NE(Volume.Find(u"\\Hidden.bin"), nullptr);
  Root->Close(Root);
  EXPECT_EQ(Faulty.OpenHandles(), 0u);
}

TEST(VolumeImageTest, CopiesAreIndependentAndNamesFoldCase) {
  VolumeImage First;
  First.AddFile(u"\\a\\B.txt", {1});
  VolumeImage Second = First;
  // The path differs only in case, so this replaces the data of the existing file in Second and
  // must not reach First.
  Second.AddFile(u"\\A\\b.TXT", {2});
  EXPECT_EQ(First.Find(u"\\A\\b.txt")->Data, std::vector<uint8_t>{1});
  EXPECT_EQ(Second.Find(u"\\a\\B.txt")->Data, std::vector<uint8_t>{2});
  // Still one folder, not "a" beside "A"; the path below also keeps the spelling of the first add.
  EXPECT_EQ(Second.Root().Children.size(), 1u);
  EXPECT_EQ(PathOf(*Second.Find(u"\\a\\b.txt")), u"\\a\\B.txt");
  // B.txt is a file and cannot hold children, so nothing is added and the result is null.
  EXPECT_EQ(First.AddFile(u"\\a\\B.txt\\c", {}), nullptr); // through a file
}

} // namespace
} // namespace emu
