// Any bytes through the PE32+ loader's header checks and, when they pass, its mapping and base
// relocation: a status, never a read or write outside the file or the mapped image.
#include <cstdint>
#include <span>

#include "platform/firmware/pe_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::span<const uint8_t> File(Data, Size);
  emu::PeLayout Layout;
  if (EFI_ERROR(emu::ParsePeImage(File, &Layout))) {
    return 0;
  }
  emu::PeMapping Mapping;
  if (!EFI_ERROR(Mapping.Map(File, Layout))) {
    (void)Mapping.Contains(Mapping.Base() + Layout.EntryRva);
  }
  return 0;
}
