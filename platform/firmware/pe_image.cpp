// The header checks of the PE32+ loader: every offset and size the file gives is checked against
// the file (and the image size) before anything at it is read.
#include "platform/firmware/pe_image.h"

#include "common/firmware_services/layouts/pe_image.h"

#include <cstring>
#include <optional>

namespace emu {
namespace {

// Turns the raw bytes of a PE32+ file into a PeLayout that PeMapping::Map can copy from without
// checking the ranges again. ParsePeImage walks the headers in file order, because each is needed
// to find or size the next, then has ReadSections turn the section table into mapped ranges, and
// last looks for the entry point among them. ReadAt and Inside carry the bounds checks. The result
// is built in a local and moved to the caller only at the end, so a failed parse leaves the
// caller's layout empty.
constexpr uint64_t kPage = 4096;
// No UEFI driver comes near this; a bigger claim is a corrupt header, not an image to map.
constexpr uint64_t kMaxImageSize = 256ull * 1024 * 1024;
constexpr uint16_t kMaxSections = 96;

// Copies the value out rather than casting a pointer, because a header may sit at an unaligned
// offset in the file. T must be trivially copyable.
template <typename T>
std::optional<T> ReadAt(std::span<const uint8_t> Bytes, uint64_t Offset) {
  // The offset is tested first so that the subtraction cannot wrap. In a 100-byte file a 4-byte
  // read at 96 passes, as 4 bytes remain; at 97 it fails.
  if (Offset > Bytes.size() || sizeof(T) > Bytes.size() - Offset) {
    return std::nullopt;
  }
  T Value;
  std::memcpy(&Value, Bytes.data() + Offset, sizeof(T));
  return Value;
}

// Never adds Offset and Length, so a huge length cannot wrap round and pass. An empty range
// starting exactly at Limit counts as inside.
bool Inside(uint64_t Offset, uint64_t Length, uint64_t Limit) {
  return Offset <= Limit && Length <= Limit - Offset;
}

// A name that fills the whole field has no terminating zero, so the scan stops at the field's
// size.
std::string SectionName(const EFI_IMAGE_SECTION_HEADER& Header) {
  size_t Length = 0;
  while (Length < sizeof(Header.Name) && Header.Name[Length] != 0) {
    Length++;
  }
  return std::string(reinterpret_cast<const char*>(Header.Name), Length);
}

// Needs SizeOfHeaders and SizeOfImage already set in Layout. Sections are appended as they pass,
// so an error leaves a partial list, which ParsePeImage drops with its local.
EFI_STATUS ReadSections(std::span<const uint8_t> File, uint64_t TableOffset, uint16_t Count,
                        PeLayout& Layout) {
  // Starting at the end of the headers keeps the first section from overlapping them.
  uint64_t NextRva = Layout.SizeOfHeaders;
  for (uint16_t Index = 0; Index < Count; Index++) {
    const auto Header = ReadAt<EFI_IMAGE_SECTION_HEADER>(
        File, TableOffset + Index * sizeof(EFI_IMAGE_SECTION_HEADER));
    if (!Header) {
      return EFI_LOAD_ERROR; // the section table runs past the file
    }
    const uint32_t Flags = Header->Characteristics;
    if ((Flags & EFI_IMAGE_SCN_MEM_WRITE) != 0 && (Flags & EFI_IMAGE_SCN_MEM_EXECUTE) != 0) {
      return EFI_UNSUPPORTED; // writable and executable: refused, as memory protection demands
    }
    PeSection Section;
    Section.Name = SectionName(*Header);
    Section.Rva = Header->VirtualAddress;
    Section.MappedSize = Header->VirtualSize != 0 ? Header->VirtualSize : Header->SizeOfRawData;
    const bool Uninitialized = (Flags & EFI_IMAGE_SCN_CNT_UNINITIALIZED_DATA) != 0;
    Section.FileOffset = Header->PointerToRawData;
    // Raw data is often padded beyond the section's real size: a VirtualSize of 0x123 with 0x200
    // raw bytes copies only 0x123. When the raw data is the shorter, the rest stays zero from the
    // fresh mapping.
    Section.FileSize = Uninitialized ? 0 : std::min(Header->SizeOfRawData, Section.MappedSize);
    if (Section.Rva % kPage != 0) {
      return EFI_UNSUPPORTED; // a protection per section needs sections on their own pages
    }
    if (Section.Rva < NextRva || !Inside(Section.Rva, Section.MappedSize, Layout.SizeOfImage)) {
      return EFI_LOAD_ERROR; // overlapping, out of order or past SizeOfImage
    }
    if (!Uninitialized && Header->SizeOfRawData != 0 &&
        !Inside(Section.FileOffset, Header->SizeOfRawData, File.size())) {
      return EFI_LOAD_ERROR; // raw data past the end of the file
    }
    Section.Access = (Flags & EFI_IMAGE_SCN_MEM_EXECUTE) != 0 ? PageAccess::ReadExecute
                     : (Flags & EFI_IMAGE_SCN_MEM_WRITE) != 0 ? PageAccess::ReadWrite
                                                              : PageAccess::Read;
    // Together with the page check this keeps two non-empty sections off the same page. A section
    // at 0x1000 covering 0x1800 bytes gives 0x2800, so the next can start at 0x3000 at the
    // earliest.
    NextRva = static_cast<uint64_t>(Section.Rva) + Section.MappedSize;
    Layout.Sections.push_back(std::move(Section));
  }
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS ParsePeImage(std::span<const uint8_t> File, PeLayout* Out) {
  if (Out == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Out = PeLayout{};
  const auto DosMagic = ReadAt<uint16_t>(File, 0);
  const auto PeOffset = ReadAt<uint32_t>(File, EFI_IMAGE_DOS_LFANEW_OFFSET);
  if (!DosMagic || *DosMagic != EFI_IMAGE_DOS_SIGNATURE || !PeOffset) {
    return EFI_LOAD_ERROR;
  }
  const auto Signature = ReadAt<uint32_t>(File, *PeOffset);
  // Widened before the addition: a PeOffset of 0xFFFFFFFE would wrap to 2 in 32 bits and point
  // back into the file.
  const uint64_t FileHeaderOffset = static_cast<uint64_t>(*PeOffset) + sizeof(uint32_t);
  const auto FileHeader = ReadAt<EFI_IMAGE_FILE_HEADER>(File, FileHeaderOffset);
  if (!Signature || *Signature != EFI_IMAGE_NT_SIGNATURE || !FileHeader) {
    return EFI_LOAD_ERROR;
  }
  if (FileHeader->Machine != IMAGE_FILE_MACHINE_X64) {
    return EFI_UNSUPPORTED;
  }
  const uint64_t OptionalOffset = FileHeaderOffset + sizeof(EFI_IMAGE_FILE_HEADER);
  // The magic is read alone first, because the other formats lay out this header differently and
  // should be reported as unsupported, not as damaged.
  const auto Magic = ReadAt<uint16_t>(File, OptionalOffset);
  if (!Magic) {
    return EFI_LOAD_ERROR;
  }
  if (*Magic != EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    return EFI_UNSUPPORTED; // PE32 or a ROM image: not for this processor
  }
  const auto Optional = ReadAt<EFI_IMAGE_OPTIONAL_HEADER64>(File, OptionalOffset);
  if (!Optional || FileHeader->SizeOfOptionalHeader < sizeof(EFI_IMAGE_OPTIONAL_HEADER64) ||
      !Inside(OptionalOffset, FileHeader->SizeOfOptionalHeader, File.size())) {
    return EFI_LOAD_ERROR;
  }
  // The directory entries follow the fixed part of the optional header, so the claimed count must
  // fit in SizeOfOptionalHeader. The Directory lambda relies on this.
  const uint32_t Directories = Optional->NumberOfRvaAndSizes;
  if (Directories > EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES ||
      sizeof(EFI_IMAGE_OPTIONAL_HEADER64) + Directories * sizeof(EFI_IMAGE_DATA_DIRECTORY) >
          FileHeader->SizeOfOptionalHeader) {
    return EFI_LOAD_ERROR;
  }
  // An index past the count gives a zeroed entry, which reads as an absent directory. The optional
  // is dereferenced untested because the checks above put every counted entry inside the file.
  auto Directory = [&](uint32_t Index) {
    EFI_IMAGE_DATA_DIRECTORY Entry{};
    if (Index < Directories) {
      Entry = *ReadAt<EFI_IMAGE_DATA_DIRECTORY>(File, OptionalOffset +
                                                          sizeof(EFI_IMAGE_OPTIONAL_HEADER64) +
                                                          Index * sizeof(EFI_IMAGE_DATA_DIRECTORY));
    }
    return Entry;
  };

  PeLayout Layout;
  Layout.PreferredBase = Optional->ImageBase;
  Layout.SizeOfImage = Optional->SizeOfImage;
  Layout.SizeOfHeaders = Optional->SizeOfHeaders;
  Layout.EntryRva = Optional->AddressOfEntryPoint;
  Layout.Subsystem = Optional->Subsystem;
  Layout.RelocationsStripped = (FileHeader->Characteristics & EFI_IMAGE_FILE_RELOCS_STRIPPED) != 0;
  if (Layout.Subsystem != EFI_IMAGE_SUBSYSTEM_EFI_APPLICATION &&
      Layout.Subsystem != EFI_IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER) {
    return EFI_UNSUPPORTED; // runtime drivers would need memory that outlives boot services
  }
  // The table starts after the size the file header states, which may be larger than the structure
  // plus its directories.
  const uint64_t SectionTable = OptionalOffset + FileHeader->SizeOfOptionalHeader;
  const uint64_t HeadersEnd =
      SectionTable + uint64_t{FileHeader->NumberOfSections} * sizeof(EFI_IMAGE_SECTION_HEADER);
  if (Optional->SectionAlignment == 0 || Optional->SectionAlignment % kPage != 0) {
    return EFI_UNSUPPORTED;
  }
  // These limits place the whole section table inside the file, and make the header copy in
  // PeMapping::Map fit both the file and the mapping.
  if (Layout.SizeOfImage == 0 || Layout.SizeOfImage > kMaxImageSize ||
      Layout.SizeOfHeaders < HeadersEnd || Layout.SizeOfHeaders > File.size() ||
      Layout.SizeOfHeaders > Layout.SizeOfImage || FileHeader->NumberOfSections == 0 ||
      FileHeader->NumberOfSections > kMaxSections) {
    return EFI_LOAD_ERROR;
  }
  if (Directory(EFI_IMAGE_DIRECTORY_ENTRY_IMPORT).Size != 0) {
    return EFI_UNSUPPORTED; // a UEFI image imports nothing; there is nothing to bind to
  }
  // Only the table's range is checked here; PeMapping::Relocate checks the blocks within it once
  // the image is mapped.
  const EFI_IMAGE_DATA_DIRECTORY Relocations = Directory(EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC);
  Layout.RelocationRva = Relocations.VirtualAddress;
  Layout.RelocationSize = Relocations.Size;
  if (Relocations.Size != 0 &&
      !Inside(Relocations.VirtualAddress, Relocations.Size, Layout.SizeOfImage)) {
    return EFI_LOAD_ERROR;
  }
  const EFI_STATUS Status = ReadSections(File, SectionTable, FileHeader->NumberOfSections, Layout);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The entry point must lie in an executable section.
  bool EntryInCode = false;
  for (const PeSection& Section : Layout.Sections) {
    // Comparing with the section's start first keeps the subtraction from wrapping for an entry
    // point that lies below the section.
    EntryInCode |= Section.Access == PageAccess::ReadExecute && Layout.EntryRva >= Section.Rva &&
                   Layout.EntryRva - Section.Rva < Section.MappedSize;
  }
  if (!EntryInCode) {
    return EFI_LOAD_ERROR;
  }
  *Out = std::move(Layout);
  return EFI_SUCCESS;
}

} // namespace emu
