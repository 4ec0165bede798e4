// The mapping half of the PE32+ loader: page-aligned host memory for the image, the headers and
// sections copied in, base relocations applied for the address it got, then each range given its
// protection. Relocation blocks are read from the mapped image, bounded by the table and image.
#include "platform/firmware/pe_image.h"

#include "common/firmware_services/layouts/pe_image.h"

#include <sys/mman.h>

#include <cstring>

namespace emu {
namespace {

constexpr uint64_t kPage = 4096;

uint64_t PageRoundUp(uint64_t Value) {
  return (Value + kPage - 1) & ~(kPage - 1);
}

int Protection(PageAccess Access) {
  switch (Access) {
  case PageAccess::ReadWrite:
    return PROT_READ | PROT_WRITE;
  case PageAccess::ReadExecute:
    return PROT_READ | PROT_EXEC;
  case PageAccess::Read:
    break;
  }
  return PROT_READ;
}

} // namespace

PeMapping::~PeMapping() {
  Release();
}

void PeMapping::Release() {
  if (mBase != nullptr) {
    munmap(mBase, mSize);
  }
  mBase = nullptr;
  mSize = 0;
}

void PeMapping::Withdraw() {
  if (mBase != nullptr) {
    mprotect(mBase, mSize, PROT_NONE);
  }
}

bool PeMapping::Contains(const void* Address) const {
  const auto Value = reinterpret_cast<uintptr_t>(Address);
  const auto Start = reinterpret_cast<uintptr_t>(mBase);
  return mBase != nullptr && Value >= Start && Value - Start < mSize;
}

EFI_STATUS PeMapping::Map(std::span<const uint8_t> File, const PeLayout& Layout) {
  Release();
  const uint64_t Size = PageRoundUp(Layout.SizeOfImage);
  void* Memory = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Memory == MAP_FAILED) {
    return EFI_OUT_OF_RESOURCES;
  }
  mBase = static_cast<uint8_t*>(Memory);
  mSize = Size;
  // ParsePeImage has checked every range below against the file and the image size.
  std::memcpy(mBase, File.data(), Layout.SizeOfHeaders);
  for (const PeSection& Section : Layout.Sections) {
    if (Section.FileSize != 0) {
      std::memcpy(mBase + Section.Rva, File.data() + Section.FileOffset, Section.FileSize);
    }
  }
  EFI_STATUS Status = Relocate(Layout);
  if (EFI_ERROR(Status)) {
    Release();
    return Status;
  }
  // Headers and any gap between sections read-only; each section as its flags say.
  if (mprotect(mBase, mSize, PROT_READ) != 0) {
    Release();
    return EFI_OUT_OF_RESOURCES;
  }
  for (const PeSection& Section : Layout.Sections) {
    if (Section.MappedSize == 0) {
      continue;
    }
    if (mprotect(mBase + Section.Rva, PageRoundUp(Section.MappedSize),
                 Protection(Section.Access)) != 0) {
      Release();
      return EFI_OUT_OF_RESOURCES;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS PeMapping::Relocate(const PeLayout& Layout) {
  const uint64_t Delta = reinterpret_cast<uint64_t>(mBase) - Layout.PreferredBase;
  if (Layout.RelocationSize == 0) {
    // Without fixups the image can only run where it was linked to.
    return Layout.RelocationsStripped && Delta != 0 ? EFI_UNSUPPORTED : EFI_SUCCESS;
  }
  const uint64_t End = uint64_t{Layout.RelocationRva} + Layout.RelocationSize;
  uint64_t Block = Layout.RelocationRva;
  while (Block < End) {
    EFI_IMAGE_BASE_RELOCATION Header;
    if (End - Block < sizeof(Header)) {
      return EFI_LOAD_ERROR; // a block header cut short by the table's end
    }
    std::memcpy(&Header, mBase + Block, sizeof(Header));
    if (Header.SizeOfBlock < sizeof(Header) || Header.SizeOfBlock > End - Block ||
        Header.SizeOfBlock % sizeof(uint16_t) != 0) {
      return EFI_LOAD_ERROR; // a block that runs past its table, or one that cannot end
    }
    const uint64_t Entries = (Header.SizeOfBlock - sizeof(Header)) / sizeof(uint16_t);
    for (uint64_t Index = 0; Index < Entries; Index++) {
      uint16_t Entry;
      std::memcpy(&Entry, mBase + Block + sizeof(Header) + Index * sizeof(uint16_t), sizeof(Entry));
      const uint16_t Type = Entry >> 12;
      if (Type == EFI_IMAGE_REL_BASED_ABSOLUTE) {
        continue; // padding
      }
      if (Type != EFI_IMAGE_REL_BASED_DIR64) {
        return EFI_UNSUPPORTED;
      }
      const uint64_t Target = uint64_t{Header.VirtualAddress} + (Entry & 0x0FFF);
      if (Target > Layout.SizeOfImage || sizeof(uint64_t) > Layout.SizeOfImage - Target) {
        return EFI_LOAD_ERROR;
      }
      uint64_t Value;
      std::memcpy(&Value, mBase + Target, sizeof(Value));
      Value += Delta;
      std::memcpy(mBase + Target, &Value, sizeof(Value));
    }
    Block += Header.SizeOfBlock;
  }
  return EFI_SUCCESS;
}

} // namespace emu
