// PE32+ images for x86-64, as UEFI loads them: the headers checked against the file and each
// other, then the image mapped into page-aligned memory with its base relocations applied and each
// section given its own protection (read, read-write or read-execute; never write and execute).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/firmware_services/efi_types.h"

namespace emu {

enum class PageAccess { Read, ReadWrite, ReadExecute };

struct PeSection {
  std::string Name;
  uint32_t Rva = 0;
  uint32_t MappedSize = 0; // bytes it covers in the image
  uint32_t FileOffset = 0;
  uint32_t FileSize = 0; // bytes copied from the file (the rest is zero)
  PageAccess Access = PageAccess::Read;
};

// What the headers say, once they have been found sound.
struct PeLayout {
  uint64_t PreferredBase = 0;
  uint32_t SizeOfImage = 0;
  uint32_t SizeOfHeaders = 0;
  uint32_t EntryRva = 0;
  uint16_t Subsystem = 0;
  bool RelocationsStripped = false;
  uint32_t RelocationRva = 0;
  uint32_t RelocationSize = 0;
  std::vector<PeSection> Sections;
};

// Checks the headers of File. EFI_LOAD_ERROR: not a PE image, or its headers, sections or sizes
// do not fit the file or each other; EFI_UNSUPPORTED: a sound image this loader does not take
// (another machine or format, a subsystem other than EFI application or driver, imports, a
// section both writable and executable, sections not page aligned).
EFI_STATUS ParsePeImage(std::span<const uint8_t> File, PeLayout* Out);

// An image mapped in host memory; unmapped when destroyed.
class PeMapping {
public:
  PeMapping() = default;
  ~PeMapping();
  PeMapping(const PeMapping&) = delete;
  PeMapping& operator=(const PeMapping&) = delete;

  // Maps File as Layout describes, applies the relocations for the address it got (DIR64 and
  // ABSOLUTE entries; any other type, or a block outside the table or the image, fails with
  // EFI_UNSUPPORTED or EFI_LOAD_ERROR) and sets the protections. On failure nothing stays mapped.
  EFI_STATUS Map(std::span<const uint8_t> File, const PeLayout& Layout);
  uint8_t* Base() const { return mBase; }
  uint64_t Size() const { return mSize; }
  bool Contains(const void* Address) const;
  // Makes every page inaccessible, keeping the range reserved (an unloaded image).
  void Withdraw();

private:
  EFI_STATUS Relocate(const PeLayout& Layout);
  void Release();

  uint8_t* mBase = nullptr;
  uint64_t mSize = 0;
};

} // namespace emu
