// The link map's symbols: MSVC-decorated names made readable as the host's demangler writes
// them, and the map's lines read into offsets from the image base with their sizes.
#include <gtest/gtest.h>

#include <string>

#include "platform/image_mode/link_map.h"

namespace emu::image_mode {
namespace {

TEST(LinkMap, DecoratedNamesReadAsTheHostNamesThem) {
  const std::pair<const char*, const char*> Cases[] = {
      {"?PublishPlatformFvi@@YAXPEAX0@Z", "PublishPlatformFvi"},
      {"?EmitText@?A0x973A8DDF@@YAXPEAUFORMAT_STATE@?A0x973A8DDF@@_KE@Z",
       "(anonymous namespace)::EmitText"},
      {"?Run@Inner@Outer@@YAXXZ", "Outer::Inner::Run"},
      {"?mPtdtInstalled@@3EA", "mPtdtInstalled"},
      {"_ModuleEntryPoint", "_ModuleEntryPoint"}, // extern "C": not decorated
      {"??0Table@@QEAA@XZ", "??0Table@@QEAA@XZ"}, // a constructor: left as it is
      {"?Broken", "?Broken"},
  };
  for (const auto& [Decorated, Plain] : Cases) {
    EXPECT_EQ(PlainName(Decorated), Plain) << Decorated;
  }
}

TEST(LinkMap, SymbolsAreOffsetsFromThePreferredBaseSizedToTheNext) {
  const std::string Map =
      " Preferred load address is 0000000140000000\n"
      "\n"
      "  Address         Publics by Value              Rva+Base   Lib:Object\n"
      " 0001:000003c8       ?IoRead32@@YAIG@Z          00000001400013c8     a.obj\n"
      " 0001:00000000       ?First@@YAXXZ 0000000140001000     a.obj\n"
      " not a symbol line at all\n"
      " 0001:00000010       ?Low@@YAXXZ 0000000130001000     a.obj\n"
      " Static symbols\n"
      " 0001:00000594       ?IgnoreEvent@@YAXPEAX0@Z   0000000140001594     b.obj\n";
  const auto Symbols = ReadLinkMap(Map);
  ASSERT_EQ(Symbols.size(), 3u); // the line below the base is no symbol of the image
  EXPECT_EQ(Symbols[0].Name, "First");
  EXPECT_EQ(Symbols[0].Offset, 0x1000u);
  EXPECT_EQ(Symbols[0].Size, 0x3C8u);
  EXPECT_EQ(Symbols[1].Name, "IoRead32");
  EXPECT_EQ(Symbols[1].Offset, 0x13C8u);
  EXPECT_EQ(Symbols[2].Name, "IgnoreEvent");
  EXPECT_EQ(Symbols[2].Offset, 0x1594u);
  EXPECT_TRUE(ReadLinkMap(" 0001:00000000  ?First@@YAXXZ 0000000140001000  a.obj\n").empty())
      << "no preferred base: no offsets";
}

} // namespace
} // namespace emu::image_mode
