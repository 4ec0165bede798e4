// The PE32+ loader: a minimal driver laid out from the format's offsets is mapped, relocated and
// protected section by section; images broken in one place are refused with the status UEFI
// gives; loading from a file on a volume by device path; unloading.
#include "tests/platform/firmware_fixture.h"
#include "tests/support/page_permissions.h"
#include "tests/support/pe_image_builder.h"

#include "common/firmware_services/protocols/loaded_image.h"
#include "platform/protocols/file_system/volume_device.h"
#include "platform/protocols/firmware_environment.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace emu::test {
namespace {

using namespace pe_test;

class PeLoaderTest : public FirmwareTest {
protected:
  void SetUp() override { ASSERT_EQ(Fw.LoadHostImage(DXE_CAPSULE_DRIVER, &Parent), EFI_SUCCESS); }
  // Hands the status back unchecked, because many callers expect a refusal.
  EFI_STATUS Load(std::vector<uint8_t>& Bytes, EFI_HANDLE* Image) {
    return Bs()->LoadImage(FALSE, Parent, nullptr, Bytes.data(), Bytes.size(), Image);
  }
  // Null tells that the handle carries no loaded-image protocol, which the tests use to see
  // whether an image is still loaded.
  EFI_LOADED_IMAGE_PROTOCOL* Loaded(EFI_HANDLE Image) {
    void* Found = nullptr;
    return Bs()->HandleProtocol(Image, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &Found) == EFI_SUCCESS
               ? static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(Found)
               : nullptr;
  }
  EFI_HANDLE Parent = nullptr;
};

TEST_F(PeLoaderTest, MinimalDriverIsRelocatedProtectedAndStarted) {
  std::vector<uint8_t> Bytes = MinimalDriver();
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(Load(Bytes, &Image), EFI_SUCCESS);
  const EFI_LOADED_IMAGE_PROTOCOL* Info = Loaded(Image);
  ASSERT_NE(Info, nullptr);
  const auto* Base = static_cast<const uint8_t*>(Info->ImageBase);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Base) % 4096, 0u);
  // One page for the headers and one for each of the three sections at 0x1000, 0x2000 and 0x3000.
  EXPECT_EQ(Info->ImageSize, 0x4000u);
  EXPECT_EQ(Info->ImageCodeType, 3u); // EfiBootServicesCode
  EXPECT_EQ(Info->ParentHandle, Parent);
  // The data section's pointer to the code now points at the code where it was mapped.
  uint64_t Pointer = 0;
  std::memcpy(&Pointer, Base + 0x2000, sizeof(Pointer));
  // The linked base is 0x140000000, so the pointer was linked as 0x140001000 and must have moved
  // by the same distance as the image.
  EXPECT_EQ(Pointer, reinterpret_cast<uint64_t>(Base + 0x1000));
  // The headers take the first page and are mapped read-only.
  EXPECT_EQ(PagePermissions(Base), "r--");
  EXPECT_EQ(PagePermissions(Base + 0x1000), "r-x");
  EXPECT_EQ(PagePermissions(Base + 0x2000), "rw-");
  EXPECT_EQ(PagePermissions(Base + 0x3000), "r--");
  EFI_STATUS EntryStatus = EFI_NOT_STARTED;
  EXPECT_EQ(Fw.StartImage(Image, &EntryStatus), EFI_SUCCESS);
  // StartImage's own status and the one the entry point returned are separate. The variable began
  // as EFI_NOT_STARTED, so success here must have been written.
  EXPECT_EQ(EntryStatus, EFI_SUCCESS);
  ASSERT_EQ(Fw.Images().size(), 2u);
  EXPECT_TRUE(Fw.Images()[1].Pe);
  EXPECT_TRUE(Fw.Images()[1].Started);
  // The base from the file stays on record although the image was mapped elsewhere.
  EXPECT_EQ(Fw.Images()[1].LinkedBase, 0x140000000u);
}

struct BadImage {
  const char* Name;
  // Edits the image bytes in place before they are loaded.
  std::function<void(std::vector<uint8_t>&)> Break;
  EFI_STATUS Expected;
};

// Broken layouts give EFI_LOAD_ERROR; readable images of a kind the loader does not take give
// EFI_UNSUPPORTED. Several values sit on an edge. PE offset 0xFFFFFFF0 would wrap if 24 were added
// in 32 bits. Section address 0x4000 is the first byte past the image. A fixup of 8 bytes at
// 0x3FF9 ends at 0x4001, one byte too far. A relocation block of size zero would never advance a
// loop that steps by block size.
const BadImage kBadImages[] = {
    {"TruncatedBeforePeOffset", [](auto& B) { B.resize(0x3E); }, EFI_LOAD_ERROR},
    {"TruncatedInFileHeader", [](auto& B) { B.resize(0x50); }, EFI_LOAD_ERROR},
    {"TruncatedInOptionalHeader", [](auto& B) { B.resize(0x100); }, EFI_LOAD_ERROR},
    {"TruncatedInSectionTable", [](auto& B) { B.resize(0x170); }, EFI_LOAD_ERROR},
    {"NoDosSignature", [](auto& B) { B[1] = 'X'; }, EFI_LOAD_ERROR},
    {"PeOffsetPastFile", [](auto& B) { Put<uint32_t>(B, kLfanew, 0xFFFFFFF0); }, EFI_LOAD_ERROR},
    {"NoPeSignature", [](auto& B) { B[kPeHeader + 1] = 'X'; }, EFI_LOAD_ERROR},
    {"WrongMachine", [](auto& B) { Put<uint16_t>(B, kMachine, 0x014C); }, EFI_UNSUPPORTED},
    {"Pe32Magic", [](auto& B) { Put<uint16_t>(B, kMagic, 0x10B); }, EFI_UNSUPPORTED},
    {"RuntimeDriver", [](auto& B) { Put<uint16_t>(B, kSubsystem, 12); }, EFI_UNSUPPORTED},
    {"WindowsSubsystem", [](auto& B) { Put<uint16_t>(B, kSubsystem, 3); }, EFI_UNSUPPORTED},
    {"OptionalHeaderTooShort", [](auto& B) { Put<uint16_t>(B, kOptionalHeaderSize, 100); },
     EFI_LOAD_ERROR},
    {"TooManyDirectories", [](auto& B) { Put<uint32_t>(B, kDirectoryCount, 17); }, EFI_LOAD_ERROR},
    {"HeadersPastImage", [](auto& B) { Put<uint32_t>(B, kSizeOfHeaders, 0x5000); }, EFI_LOAD_ERROR},
    {"HeadersShorterThanSectionTable", [](auto& B) { Put<uint32_t>(B, kSizeOfHeaders, 0x100); },
     EFI_LOAD_ERROR},
    {"ImageSizeZero", [](auto& B) { Put<uint32_t>(B, kSizeOfImage, 0); }, EFI_LOAD_ERROR},
    {"ImageSizeHuge", [](auto& B) { Put<uint32_t>(B, kSizeOfImage, 0xFFFFF000); }, EFI_LOAD_ERROR},
    {"SectionAlignmentBelowPage", [](auto& B) { Put<uint32_t>(B, kSectionAlignment, 0x200); },
     EFI_UNSUPPORTED},
    {"SectionCountPastHeaders", [](auto& B) { Put<uint16_t>(B, kSectionCount, 60); },
     EFI_LOAD_ERROR},
    {"SectionRawDataPastFile",
     [](auto& B) { Put<uint32_t>(B, Section(1) + kSectionRawOffset, 0x700); }, EFI_LOAD_ERROR},
    {"SectionPastImage", [](auto& B) { Put<uint32_t>(B, Section(2) + kSectionRva, 0x4000); },
     EFI_LOAD_ERROR},
    {"SectionsOverlap", [](auto& B) { Put<uint32_t>(B, Section(1) + kSectionRva, 0x1000); },
     EFI_LOAD_ERROR},
    {"SectionOffPage", [](auto& B) { Put<uint32_t>(B, Section(1) + kSectionRva, 0x2100); },
     EFI_UNSUPPORTED},
    {"WritableAndExecutable",
     [](auto& B) { Put<uint32_t>(B, Section(0) + kSectionFlags, kCode | 0x80000000u); },
     EFI_UNSUPPORTED},
    {"EntryOutsideCode", [](auto& B) { Put<uint32_t>(B, kEntryPoint, 0x2000); }, EFI_LOAD_ERROR},
    {"Imports", [](auto& B) { Put<uint32_t>(B, kImportDirectory + 4, 40); }, EFI_UNSUPPORTED},
    {"RelocationTablePastImage", [](auto& B) { Put<uint32_t>(B, kRelocDirectory + 4, 0x2000); },
     EFI_LOAD_ERROR},
    {"RelocationBlockPastTable", [](auto& B) { Put<uint32_t>(B, kRelocBlock + 4, 16); },
     EFI_LOAD_ERROR},
    {"RelocationBlockOfZeroSize", [](auto& B) { Put<uint32_t>(B, kRelocBlock + 4, 0); },
     EFI_LOAD_ERROR},
    {"RelocationTargetPastImage", [](auto& B) { Put<uint32_t>(B, kRelocBlock, 0x3FF9); },
     EFI_LOAD_ERROR},
    {"HighLowRelocation", [](auto& B) { Put<uint16_t>(B, kRelocEntry, 0x3000); }, EFI_UNSUPPORTED},
    {"RelocationsStrippedAndNoTable",
     [](auto& B) {
       // Bit 0 of the characteristics says that relocations were stripped. Together with the
       // emptied directory it leaves no way to move the image from its linked base.
       Put<uint16_t>(B, kCharacteristics, 0x0023);
       Put<uint32_t>(B, kRelocDirectory + 4, 0);
     },
     EFI_UNSUPPORTED},
};

class PeLoaderBadImageTest : public PeLoaderTest, public ::testing::WithParamInterface<BadImage> {};

TEST_P(PeLoaderBadImageTest, IsRefusedAndLeavesNothingBehind) {
  std::vector<uint8_t> Bytes = MinimalDriver();
  // Each case changes its own fresh copy of the working driver, so one case can't affect another.
  GetParam().Break(Bytes);
  EFI_HANDLE Image = nullptr;
  EXPECT_EQ(Load(Bytes, &Image), GetParam().Expected);
  // The handle is still null, so a caller can't mistake a refused image for a loaded one.
  EXPECT_EQ(Image, nullptr);
  EXPECT_EQ(Fw.Images().size(), 1u); // only the parent
}

// The case name becomes part of the test name, so it must be unique and contain only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, PeLoaderBadImageTest, ::testing::ValuesIn(kBadImages),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(PeLoaderTest, UnloadTakesAnImageThatNeverStarted) {
  std::vector<uint8_t> Bytes = MinimalDriver();
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(Load(Bytes, &Image), EFI_SUCCESS);
  // Saved now because the protocol that holds the address is gone after the unload.
  const void* Base = Loaded(Image)->ImageBase;
  EXPECT_EQ(Bs()->UnloadImage(Image), EFI_SUCCESS);
  EXPECT_EQ(Loaded(Image), nullptr);
  EXPECT_EQ(PagePermissions(Base), "---"); // reserved, no longer reachable
  // The old handle is now refused by both services, so unloading twice does no second release.
  EXPECT_EQ(Bs()->UnloadImage(Image), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Fw.StartImage(Image), EFI_INVALID_PARAMETER);
}

TEST_F(PeLoaderTest, StartedImageWithoutUnloadFunctionStays) {
  std::vector<uint8_t> Bytes = MinimalDriver();
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(Load(Bytes, &Image), EFI_SUCCESS);
  ASSERT_EQ(Fw.StartImage(Image), EFI_SUCCESS);
  // Once started, an image can be unloaded only through a function it supplies. The refusal must
  // leave it loaded, as the next check shows.
  EXPECT_EQ(Bs()->UnloadImage(Image), EFI_UNSUPPORTED);
  EXPECT_NE(Loaded(Image), nullptr);
}

TEST_F(PeLoaderTest, LoadImageArgumentsAreChecked) {
  std::vector<uint8_t> Bytes = MinimalDriver();
  EFI_HANDLE Image = nullptr;
  // The first call has nowhere to store the handle and the second has no parent. The image bytes
  // are good in both, so only the arguments can cause the refusal.
  EXPECT_EQ(Bs()->LoadImage(FALSE, Parent, nullptr, Bytes.data(), Bytes.size(), nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs()->LoadImage(FALSE, nullptr, nullptr, Bytes.data(), Bytes.size(), &Image),
            EFI_INVALID_PARAMETER);
}

// A file-path node (type 4, subtype 4) with Text and its NUL.
void AppendFileNode(std::vector<uint8_t>& Path, std::u16string_view Text) {
  // The length counts the 4-byte header and two bytes for each character, the NUL included:
  // "Minimal.efi" has 11 characters and gives 4 + 24 = 28.
  const size_t Length = 4 + (Text.size() + 1) * 2;
  // The high byte of the length is fixed at 0, so a node must stay below 256 bytes, which allows
  // at most 124 characters.
  Path.insert(Path.end(), {0x04, 0x04, static_cast<uint8_t>(Length), 0});
  for (const char16_t Char : Text) {
    // UTF-16 text goes in low byte first.
    Path.push_back(static_cast<uint8_t>(Char));
    Path.push_back(static_cast<uint8_t>(Char >> 8));
  }
  Path.insert(Path.end(), {0, 0});
}

class PeLoaderFileTest : public PeLoaderTest {
protected:
  void SetUp() override {
    // The base fixture's step is still needed, since it loads the parent image.
    PeLoaderTest::SetUp();
    Volume.Name = "disk0";
    Volume.AddFile(u"\\EFI\\Drivers\\Minimal.efi", MinimalDriver());
    // This file exists but holds only two bytes, too few for any image header.
    Volume.AddFile(u"\\EFI\\Drivers\\Text.efi", {'h', 'i'});
    ASSERT_EQ(Device.Install(Fw), EFI_SUCCESS);
  }
  // The volume's path without its end node, the file nodes, then the end node.
  std::vector<uint8_t> PathTo(const std::vector<std::u16string_view>& Nodes) {
    // The last four bytes are the end node. Left in place, it would end the path before the file
    // nodes.
    std::vector<uint8_t> Path(Device.DevicePath().begin(), Device.DevicePath().end() - 4);
    for (const auto Node : Nodes) {
      AppendFileNode(Path, Node);
    }
    Path.insert(Path.end(), {0x7F, 0xFF, 0x04, 0x00});
    return Path;
  }
  EFI_STATUS LoadFrom(std::vector<uint8_t> Path, EFI_HANDLE* Image) {
    // A null source buffer of size 0 makes the loader fetch the image by its path. Path is taken
    // by value, so the bytes are writable and live until the call returns.
    return Bs()->LoadImage(FALSE, Parent, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(Path.data()),
                           nullptr, 0, Image);
  }
  // Must stay above Device, whose initializer uses it; members are built in the order they are
  // declared.
  VolumeImage Volume;
  VolumeDevice Device{EnvironmentOf(Fw), Volume, VolumePlacement{}};
};

TEST_F(PeLoaderFileTest, ImageLoadsFromAFileOnAVolume) {
  // The same file is named once by a single node and once by a directory node and a file node. In
  // the second form the loader has to join the parts with a backslash.
  for (const auto& Nodes : {std::vector<std::u16string_view>{u"\\EFI\\Drivers\\Minimal.efi"},
                            std::vector<std::u16string_view>{u"\\EFI\\Drivers", u"Minimal.efi"}}) {
    EFI_HANDLE Image = nullptr;
    ASSERT_EQ(LoadFrom(PathTo(Nodes), &Image), EFI_SUCCESS);
    const EFI_LOADED_IMAGE_PROTOCOL* Info = Loaded(Image);
    ASSERT_NE(Info, nullptr);
    // The path is split: the volume's handle stands for the device part, and FilePath starts at
    // the first file node.
    EXPECT_EQ(Info->DeviceHandle, Device.Handle());
    ASSERT_NE(Info->FilePath, nullptr);
    EXPECT_EQ(Info->FilePath->Type, 0x04);
    EXPECT_EQ(Info->FilePath->SubType, 0x04);
    // The image is named after its file, without directory or extension.
    EXPECT_EQ(Fw.Images().back().Name, "Minimal");
    EXPECT_EQ(Fw.StartImage(Image), EFI_SUCCESS);
  }
}

TEST_F(PeLoaderFileTest, MissingOrWrongFilesAreRefused) {
  EFI_HANDLE Image = nullptr;
  EXPECT_EQ(LoadFrom(PathTo({u"\\EFI\\Drivers\\Absent.efi"}), &Image), EFI_NOT_FOUND);
  // Here the file is found and read, so the status comes from the check of its content, as for a
  // truncated image.
  EXPECT_EQ(LoadFrom(PathTo({u"\\EFI\\Drivers\\Text.efi"}), &Image), EFI_LOAD_ERROR);
  EXPECT_EQ(LoadFrom(PathTo({}), &Image), EFI_INVALID_PARAMETER); // a volume, no file
  std::vector<uint8_t> Elsewhere = {0x01, 0x04, 0x14, 0x00};      // a vendor node of no volume
  // Fills the node to its stated length of 20 bytes, so the path is well formed and fails only
  // because no device has it.
  Elsewhere.resize(20, 0xAB);
  AppendFileNode(Elsewhere, u"\\EFI\\Drivers\\Minimal.efi");
  Elsewhere.insert(Elsewhere.end(), {0x7F, 0xFF, 0x04, 0x00});
  EXPECT_EQ(LoadFrom(Elsewhere, &Image), EFI_NOT_FOUND);
  // Neither a path nor a buffer is given, so there is nothing to load from.
  EXPECT_EQ(Bs()->LoadImage(FALSE, Parent, nullptr, nullptr, 0, &Image), EFI_NOT_FOUND);
  // One variable serves all five refused loads, so none of them stored a handle.
  EXPECT_EQ(Image, nullptr);
}

} // namespace
} // namespace emu::test
