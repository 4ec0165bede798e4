// The built driver images through the PE32+ loader: every section protected as its header says,
// base relocations applied, and the sample firmware-management driver started and used. Only in
// trees that build the images.
#if defined(DXE_IMAGES_DIR)
#include "tests/platform/firmware_fixture.h"
#include "tests/support/documented_guids.h"
#include "tests/support/page_permissions.h"
#include "tests/support/telemetry_guids.h"

#include "common/firmware_services/protocols/firmware_management.h"
#include "common/firmware_services/protocols/loaded_image.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace emu::test {
namespace {

using pe_test::PagePermissions;

// A file that can't be opened gives an empty vector and no error, so the failure appears later, in
// a size check or in LoadImage.
std::vector<uint8_t> ReadImage(const std::string& Name) {
  std::ifstream File(std::string(DXE_IMAGES_DIR) + "/" + Name, std::ios::binary);
  return {std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
}

// Copies byte by byte because header fields need not be aligned in the buffer. A value that would
// run past the end reads as zero.
template <typename T>
T At(const std::vector<uint8_t>& Bytes, size_t Offset) {
  T Value{};
  if (Offset + sizeof(T) <= Bytes.size()) {
    std::memcpy(&Value, Bytes.data() + Offset, sizeof(T));
  }
  return Value;
}

// The headers as the PE/COFF format places them: the signature at the offset in 0x3C, the
// optional header 24 bytes on, the section table after it.
struct FileView {
  // Held by reference, so the vector must outlive the view.
  const std::vector<uint8_t>& Bytes;
  // The 24 bytes are the 4-byte signature and the 20-byte file header.
  size_t Optional() const { return At<uint32_t>(Bytes, 0x3C) + 24; }
  uint16_t SectionCount() const { return At<uint16_t>(Bytes, At<uint32_t>(Bytes, 0x3C) + 6); }
  size_t Section(int Index) const {
    // The optional header's length is read from the file header at offset 20 because it can vary.
    // Each section header takes 40 bytes.
    return Optional() + At<uint16_t>(Bytes, At<uint32_t>(Bytes, 0x3C) + 20) + 40 * Index;
  }
  uint64_t LinkedBase() const { return At<uint64_t>(Bytes, Optional() + 24); }
  uint32_t SizeOfImage() const { return At<uint32_t>(Bytes, Optional() + 56); }
  // The file offset of an image offset that lies in a section's raw data.
  std::optional<size_t> FileOffset(uint32_t Rva) const {
    for (int I = 0; I < SectionCount(); I++) {
      const uint32_t Start = At<uint32_t>(Bytes, Section(I) + 12);
      const uint32_t Raw = At<uint32_t>(Bytes, Section(I) + 16);
      // The lower bound is tested first, so the unsigned subtraction can't wrap for an address
      // below the section.
      if (Rva >= Start && Rva - Start < Raw) {
        // Sections sit at different places in the file and in memory. With a section at 0x2000
        // whose raw data starts at file offset 0x600, image offset 0x2010 is found at 0x610.
        return At<uint32_t>(Bytes, Section(I) + 20) + (Rva - Start);
      }
    }
    // Reached for offsets in the headers, between sections, or in a section's zero-filled tail,
    // which has no bytes in the file.
    return std::nullopt;
  }
};

class PeDriverImagesTest : public FirmwareTest {
protected:
  // LoadImage needs the handle of an image that is already loaded, so a host image serves as
  // parent for each test.
  void SetUp() override { ASSERT_EQ(Fw.LoadHostImage(DXE_CAPSULE_DRIVER, &Parent), EFI_SUCCESS); }
  EFI_HANDLE Load(std::vector<uint8_t>& Bytes) {
    EFI_HANDLE Image = nullptr;
    // A failure is recorded but does not stop the test, so the returned handle may still be null.
    EXPECT_EQ(Bs()->LoadImage(FALSE, Parent, nullptr, Bytes.data(), Bytes.size(), &Image),
              EFI_SUCCESS);
    return Image;
  }
  // Asks the loaded-image protocol where the image was mapped. Null means the handle does not
  // carry that protocol.
  const uint8_t* BaseOf(EFI_HANDLE Image) {
    void* Found = nullptr;
    if (Bs()->HandleProtocol(Image, &documented::LoadedImageProtocol, &Found) != EFI_SUCCESS) {
      return nullptr;
    }
    return static_cast<const uint8_t*>(static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(Found)->ImageBase);
  }
  EFI_HANDLE Parent = nullptr;
};

TEST_F(PeDriverImagesTest, EveryImageIsMappedRelocatedAndProtected) {
  for (const char* Name : {"BoardInitDxe.efi", "DiskCapsuleDxe.efi", "FmpSampleDxe.efi"}) {
    SCOPED_TRACE(Name);
    std::vector<uint8_t> Bytes = ReadImage(Name);
    // Stops here when the file was missing, before its headers are read as zeros.
    ASSERT_GT(Bytes.size(), 0x200u);
    const FileView View{Bytes};
    const EFI_HANDLE Image = Load(Bytes);
    const uint8_t* Base = BaseOf(Image);
    ASSERT_NE(Base, nullptr);
    for (int I = 0; I < View.SectionCount(); I++) {
      const uint32_t Flags = At<uint32_t>(Bytes, View.Section(I) + 36);
      // Execute is tested before write, so a section with both flags would be expected as "r-x".
      // With neither flag it must be read-only.
      const char* Expected = (Flags & 0x20000000) != 0   ? "r-x"
                             : (Flags & 0x80000000) != 0 ? "rw-"
                                                         : "r--";
      // Looks at the page where the section starts.
      EXPECT_EQ(PagePermissions(Base + At<uint32_t>(Bytes, View.Section(I) + 12)), Expected)
          << "section " << I;
    }
    // Every DIR64 fixup of the first relocation block now holds its value moved by the
    // distance between the linked and the mapped base.
    const uint32_t RelocRva = At<uint32_t>(Bytes, View.Optional() + 112 + 5 * 8);
    // The table is read from the file, not from the mapped image. An absent table has address 0,
    // which lies in the headers and so in no section.
    const auto Block = View.FileOffset(RelocRva);
    if (!Block) {
      continue; // no fixups: the code reaches everything relative to itself
    }
    const uint32_t Page = At<uint32_t>(Bytes, *Block);
    // The size includes the block's own 8-byte header, so entries start at 8. A size of 12 holds
    // two entries, at 8 and 10.
    const uint32_t BlockSize = At<uint32_t>(Bytes, *Block + 4);
    int Checked = 0;
    for (uint32_t Entry = 8; Entry + 2 <= BlockSize; Entry += 2) {
      const uint16_t Value = At<uint16_t>(Bytes, *Block + Entry);
      // The upper four bits are the type: 10 marks a 64-bit fixup, and other entries, such as type
      // 0 padding, are passed over.
      if (Value >> 12 != 10) {
        continue;
      }
      // The lower twelve bits are the offset in the page: entry 0xA018 in the block for page
      // 0x2000 points to 0x2018.
      const uint32_t Target = Page + (Value & 0xFFF);
      const auto InFile = View.FileOffset(Target);
      // The linked value comes from the file, so the target must have raw data there.
      ASSERT_TRUE(InFile.has_value());
      uint64_t Mapped = 0;
      std::memcpy(&Mapped, Base + Target, sizeof(Mapped));
      // For example, a stored 0x140001000 with linked base 0x140000000 must become Base + 0x1000.
      // Unsigned arithmetic gives the right result even when the image was mapped below its linked
      // base.
      EXPECT_EQ(Mapped, At<uint64_t>(Bytes, *InFile) - View.LinkedBase() +
                            reinterpret_cast<uint64_t>(Base));
      Checked++;
    }
    // Keeps the test from passing on a block in which no 64-bit fixup was found.
    EXPECT_GT(Checked, 0);
  }
}

class FmpSampleTest : public PeDriverImagesTest {
protected:
  // Loads and starts the sample driver, then finds what it installed by searching for the
  // protocol, since the driver reports no handle itself. Returns null, with *Handle unset, unless
  // exactly one handle carries the protocol.
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL* StartSample(EFI_HANDLE* Handle) {
    Bytes = ReadImage("FmpSampleDxe.efi");
    const EFI_HANDLE Image = Load(Bytes);
    EFI_STATUS EntryStatus = EFI_NOT_STARTED;
    EXPECT_EQ(Fw.StartImage(Image, &EntryStatus), EFI_SUCCESS);
    UINTN Count = 0;
    EFI_HANDLE* Handles = nullptr;
    EXPECT_EQ(Bs()->LocateHandleBuffer(ByProtocol, &documented::FirmwareManagementProtocol, nullptr,
                                       &Count, &Handles),
              EFI_SUCCESS);
    EXPECT_EQ(Count, 1u);
    if (Count != 1) {
      return nullptr;
    }
    *Handle = Handles[0];
    // The caller has to free the handle list, and the one handle was copied out just above.
    Bs()->FreePool(Handles);
    void* Fmp = nullptr;
    EXPECT_EQ(Bs()->HandleProtocol(*Handle, &documented::FirmwareManagementProtocol, &Fmp),
              EFI_SUCCESS);
    return static_cast<EFI_FIRMWARE_MANAGEMENT_PROTOCOL*>(Fmp);
  }
  std::vector<uint8_t> Bytes;
};

TEST_F(FmpSampleTest, InstallsOneInstanceWithItsVendorDevicePath) {
  EFI_HANDLE Handle = nullptr;
  ASSERT_NE(StartSample(&Handle), nullptr);
  void* Path = nullptr;
  ASSERT_EQ(Bs()->HandleProtocol(Handle, &documented::DevicePathProtocol, &Path), EFI_SUCCESS);
  // Hardware vendor node (type 1, subtype 4, 20 bytes) with the image type GUID, then the end.
  const auto* Node = static_cast<const uint8_t*>(Path);
  // The length 0x14 is stored low byte first: 4 bytes of node header and 16 of GUID. The end node
  // must therefore follow at offset 20.
  const uint8_t Header[] = {0x01, 0x04, 0x14, 0x00};
  EXPECT_EQ(std::memcmp(Node, Header, 4), 0);
  EXPECT_EQ(std::memcmp(Node + 4, &documented::FmpSampleImageType, 16), 0);
  const uint8_t End[] = {0x7F, 0xFF, 0x04, 0x00};
  EXPECT_EQ(std::memcmp(Node + 20, End, 4), 0);
}

TEST_F(FmpSampleTest, ImageInfoFollowsTheBufferTooSmallExchange) {
  EFI_HANDLE Handle = nullptr;
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL* Fmp = StartSample(&Handle);
  ASSERT_NE(Fmp, nullptr);
  // The first call offers no room, so the driver must answer with the size it needs. The second
  // call then passes a buffer of that size.
  UINTN Size = 0;
  UINT32 DescriptorVersion = 0;
  UINT8 Count = 0;
  UINTN DescriptorSize = 0;
  UINT32 PackageVersion = 0;
  CHAR16* PackageName = nullptr;
  EXPECT_EQ(Fmp->GetImageInfo(Fmp, &Size, nullptr, &DescriptorVersion, &Count, &DescriptorSize,
                              &PackageVersion, &PackageName),
            EFI_BUFFER_TOO_SMALL);
  ASSERT_EQ(Size, 120u);
  std::vector<uint8_t> Descriptor(Size);
  ASSERT_EQ(Fmp->GetImageInfo(
                Fmp, &Size, reinterpret_cast<EFI_FIRMWARE_IMAGE_DESCRIPTOR*>(Descriptor.data()),
                &DescriptorVersion, &Count, &DescriptorSize, &PackageVersion, &PackageName),
            EFI_SUCCESS);
  EXPECT_EQ(DescriptorVersion, 3u);
  EXPECT_EQ(Count, 1u);
  EXPECT_EQ(DescriptorSize, 120u);
  EXPECT_EQ(PackageVersion, 0xFFFFFFFFu);
  EXPECT_EQ(Descriptor[0], 1); // ImageIndex
  // The GUID starts at offset 4 because the one-byte index is followed by three bytes of padding.
  EXPECT_EQ(std::memcmp(Descriptor.data() + 4, &documented::FmpSampleImageType, 16), 0);
  EXPECT_EQ(At<uint64_t>(Descriptor, 104), 0x00000000F3A50001u); // HardwareInstance
  ASSERT_NE(PackageName, nullptr);
  EXPECT_EQ(std::u16string(PackageName), u"FmpSampleDxe");
  // The name belongs to the caller, and a successful free shows that it came from pool memory.
  EXPECT_EQ(Bs()->FreePool(PackageName), EFI_SUCCESS);
}

// A global because the progress callback gets the percentage and no context. It keeps its content
// between tests, so a test must clear it before use.
std::vector<UINTN> gProgress;
EFI_STATUS EFIAPI RecordProgress(UINTN Completion) {
  gProgress.push_back(Completion);
  return EFI_SUCCESS;
}

TEST_F(FmpSampleTest, SetImageKeepsARecordOfEveryImage) {
  EFI_HANDLE Handle = nullptr;
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL* Fmp = StartSample(&Handle);
  ASSERT_NE(Fmp, nullptr);
  gProgress.clear();
  const char Image[] = "123456789";
  const uint8_t Vendor[] = {0xAA};
  ASSERT_EQ(Fmp->SetImage(Fmp, 1, Image, 9, nullptr, RecordProgress, nullptr), EFI_SUCCESS);
  // No image bytes, another index, a vendor code and no callback. The progress list checked next
  // must therefore stem from the first call alone.
  ASSERT_EQ(Fmp->SetImage(Fmp, 7, Image, 0, Vendor, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(gProgress, (std::vector<UINTN>{25, 50, 75, 100}));
  const Variable* First =
      Fw.FindVariable(u"FmpSampleImage0000", documented::FmpSampleRecordVariable);
  ASSERT_NE(First, nullptr);
  // The sum of non-volatile (1), boot-service access (2) and runtime access (4).
  EXPECT_EQ(First->Attributes, 7u);
  // Version 1, index 1, no vendor code, size 9, CRC-32 of "123456789" 0xCBF43926, 9 bytes.
  const std::vector<uint8_t> Expected = {1, 0, 0,   0,   1,   0,    0,    0,    9,    0,   0,
                                         0, 0, 0,   0,   0,   0x26, 0x39, 0xF4, 0xCB, 9,   0,
                                         0, 0, '1', '2', '3', '4',  '5',  '6',  '7',  '8', '9'};
  EXPECT_EQ(First->Data, Expected);
  const Variable* Second =
      Fw.FindVariable(u"FmpSampleImage0001", documented::FmpSampleRecordVariable);
  ASSERT_NE(Second, nullptr);
  // Index 7 is in byte 4 and byte 5 tells that a vendor code was given, though the code itself is
  // not stored. The CRC-32 of no bytes is 0, and no data follows the header.
  const std::vector<uint8_t> Empty = {1, 0, 0, 0, 7, 1, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Second->Data, Empty);
  // A null image is refused when its stated length is not zero.
  EXPECT_EQ(Fmp->SetImage(Fmp, 1, nullptr, 4, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(FmpSampleTest, RefusedRecordIsNotReportedDelivered) {
  EFI_HANDLE Handle = nullptr;
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL* Fmp = StartSample(&Handle);
  ASSERT_NE(Fmp, nullptr);
  // Set only after the driver has started, so the first SetVariable call from here is the one
  // SetImage makes for its record. The driver must pass that error on.
  Fw.Faults().FailCall("SetVariable", 1, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Fmp->SetImage(Fmp, 1, "abc", 3, nullptr, nullptr, nullptr), EFI_OUT_OF_RESOURCES);
}

// A power loss inside a service the image's entry point calls ends the boot without unwinding
// through the image's frames.
TEST_F(FmpSampleTest, PowerLossInsideTheEntryPointEndsTheBoot) {
  // StartSample is not used because it expects the start to succeed.
  Bytes = ReadImage("FmpSampleDxe.efi");
  const EFI_HANDLE Image = Load(Bytes);
  // Set after loading, so the loader's own work is over and the first matching call comes from the
  // driver's entry point.
  Fw.Faults().PowerLossAt("InstallProtocolInterface", 1);
  EXPECT_EQ(Fw.StartImage(Image), EFI_ABORTED);
  ASSERT_TRUE(Fw.Reset().has_value());
  EXPECT_TRUE(Fw.Reset()->PowerLoss);
  // Index 0 is the host image loaded as parent, so index 1 is the driver.
  EXPECT_EQ(Fw.Reset()->Origin.Image, Fw.Images()[1].Name); // the sample driver's entry
  EXPECT_EQ(Fw.Reset()->Service, "InstallProtocolInterface");
}

} // namespace
} // namespace emu::test
#endif
