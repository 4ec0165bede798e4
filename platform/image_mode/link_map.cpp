// Reading lld-link's map: the preferred load address, then one symbol a line as
// " 0001:000003c8   ?Name@@YAXXZ   00000001400013c8   object.obj".
#include "platform/image_mode/link_map.h"

#include <algorithm>
#include <charconv>

namespace emu::image_mode {
namespace {

// The words are views into Line, so they last only as long as its text. Carriage return counts as
// a separator, which keeps it off the last word of a CRLF line.
std::vector<std::string_view> Words(std::string_view Line) {
  std::vector<std::string_view> Out;
  size_t At = 0;
  while (At < Line.size()) {
    while (At < Line.size() && (Line[At] == ' ' || Line[At] == '\t' || Line[At] == '\r')) {
      ++At;
    }
    const size_t Start = At;
    while (At < Line.size() && Line[At] != ' ' && Line[At] != '\t' && Line[At] != '\r') {
      ++At;
    }
    if (At > Start) {
      Out.push_back(Line.substr(Start, At - Start));
    }
  }
  return Out;
}

// True only if the whole text is hex digits: an empty text, a "0x" prefix or trailing characters
// fail. Value may be written even then, so callers test the result first.
bool Hex(std::string_view Text, uint64_t* Value) {
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), *Value, 16);
  return Error == std::errc() && End == Text.data() + Text.size();
}

} // namespace

std::string PlainName(std::string_view Decorated) {
  // "?Name@Scope1@Scope2@@..." names Scope2::Scope1::Name; "??" starts special names (operators,
  // constructors, templates), left as they are.
  if (Decorated.size() < 2 || Decorated[0] != '?' || Decorated[1] == '?') {
    return std::string(Decorated);
  }
  const size_t End = Decorated.find("@@");
  if (End == std::string_view::npos) {
    return std::string(Decorated);
  }
  std::vector<std::string_view> Parts;
  // Drops the leading '?' and everything from "@@" on: "?Run@Timer@emu@@QEAAXXZ" leaves
  // "Run@Timer@emu".
  std::string_view Rest = Decorated.substr(1, End - 1);
  while (!Rest.empty()) {
    const size_t At = Rest.find('@');
    Parts.push_back(Rest.substr(0, At));
    Rest = At == std::string_view::npos ? std::string_view() : Rest.substr(At + 1);
  }
  std::string Name;
  // The parts stand innermost first, so walking them backwards gives "emu::Timer::Run".
  for (auto Part = Parts.rbegin(); Part != Parts.rend(); ++Part) {
    if (!Name.empty()) {
      Name += "::";
    }
    Name += Part->starts_with("?A0x") ? std::string("(anonymous namespace)") : std::string(*Part);
  }
  return Name;
}

std::vector<ElfSymbol> ReadLinkMap(std::string_view Text) {
  std::vector<ElfSymbol> Symbols;
  uint64_t Base = 0;
  bool BaseKnown = false;
  constexpr std::string_view kBaseLine = "Preferred load address is ";
  while (!Text.empty()) {
    const size_t Newline = Text.find('\n');
    const std::string_view Line = Text.substr(0, Newline);
    Text = Newline == std::string_view::npos ? std::string_view() : Text.substr(Newline + 1);
    if (const size_t At = Line.find(kBaseLine); At != std::string_view::npos) {
      const auto Value = Words(Line.substr(At + kBaseLine.size()));
      BaseKnown = !Value.empty() && Hex(Value[0], &Base);
      continue;
    }
    const auto Parts = Words(Line);
    // The first word must have the form "0001:000003c8", four digits, a colon and eight more. This
    // drops headings and other text, and nothing counts before the base is known.
    if (!BaseKnown || Parts.size() < 3 || Parts[0].size() != 13 || Parts[0][4] != ':') {
      continue;
    }
    uint64_t Address = 0;
    // Address < Base is tested first because the unsigned difference would wrap. With base
    // 0x140000000, 0x1400013c8 gives offset 0x13c8.
    if (!Hex(Parts[2], &Address) || Address < Base || Address - Base > 0xFFFFFFFFULL) {
      continue;
    }
    Symbols.push_back({Address - Base, 0, PlainName(Parts[1])});
  }
  std::sort(Symbols.begin(), Symbols.end(),
            [](const ElfSymbol& A, const ElfSymbol& B) { return A.Offset < B.Offset; });
  // Needs the sorted order. Among symbols sharing an offset only the last gets the distance to the
  // next one, the others 0; the final symbol keeps size 0.
  for (size_t I = 0; I + 1 < Symbols.size(); ++I) {
    Symbols[I].Size = Symbols[I + 1].Offset - Symbols[I].Offset;
  }
  return Symbols;
}

} // namespace emu::image_mode
