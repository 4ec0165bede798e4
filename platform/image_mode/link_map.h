// The link map lld-link writes beside an image (/map): the image's functions and data by their
// offset, so that the trace names a PE32+ image's code as it names a host image's, and the MMIO
// accessors of the hardware layer are known to the trap handler.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/firmware/elf_symbols.h"

namespace emu::image_mode {

// The symbols of a map's "Publics by Value" and "Static symbols" lists, offsets from the image
// base, names as the host's demangler gives them without parameter lists; sorted by offset, with
// the size running to the next symbol. Lines that do not parse are skipped.
std::vector<ElfSymbol> ReadLinkMap(std::string_view Text);

// The readable name of an MSVC-decorated symbol ("?Name@Scope@@..." gives "Scope::Name"); plain
// names stay as they are.
std::string PlainName(std::string_view Decorated);

} // namespace emu::image_mode
