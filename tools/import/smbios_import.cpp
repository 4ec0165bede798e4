// The SMBIOS table of a dmidecode --dump-bin file into scenario HOBs. The dump holds the entry
// point at offset 0 and the table where the entry point's address says (dmidecode puts it at
// 0x20). Processor and cache structures become the HOBs the board driver reads, so that the
// driver builds their records as it would on that machine; the rest go in as they stand.
#include <cstdio>
#include <map>

#include "tools/import/board_import.h"
#include "tools/smbios_decode.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

constexpr size_t kMaxProcessors = 8; // the board driver's cache-handle table

struct Structure {
  std::span<const uint8_t> Area; // the formatted area, header included
  std::vector<std::string> Strings;
};

uint64_t Get(std::span<const uint8_t> Bytes, size_t At, size_t Width) {
  uint64_t Value = 0;
  for (size_t I = 0; I < Width && At + I < Bytes.size(); ++I) {
    Value |= uint64_t{Bytes[At + I]} << (8 * I);
  }
  return Value;
}

std::string HexNumber(uint64_t Value, int Digits) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

// SMBIOS strings are printable ASCII of at most 255 characters, as a scenario's texts must be:
// any other byte becomes '?' and a longer string is cut, with a note.
std::string AsText(std::string Text, const std::string& Where, std::vector<std::string>* Notes) {
  constexpr size_t kLongest = 255;
  if (Text.size() > kLongest) {
    Notes->push_back(Where + ": a string of " + std::to_string(Text.size()) +
                     " characters is cut to " + std::to_string(kLongest));
    Text.resize(kLongest);
  }
  bool Replaced = false;
  for (char& C : Text) {
    if (C < 0x20 || C > 0x7E) {
      C = '?';
      Replaced = true;
    }
  }
  if (Replaced) {
    Notes->push_back(Where + ": a string's bytes that are no printable ASCII read '?'");
  }
  return Text;
}

// The table's bytes from the entry point: false with *Error when the dump has no entry point or
// the table lies outside the file.
bool FindTable(std::span<const uint8_t> File, std::span<const uint8_t>* Table, std::string* Error) {
  uint64_t Address = 0, Size = 0;
  if (File.size() >= 24 &&
      std::string_view(reinterpret_cast<const char*>(File.data()), 5) == "_SM3_") {
    Size = Get(File, 12, 4); // the table's maximum size
    Address = Get(File, 16, 8);
  } else if (File.size() >= 31 &&
             std::string_view(reinterpret_cast<const char*>(File.data()), 4) == "_SM_") {
    Size = Get(File, 22, 2);
    Address = Get(File, 24, 4);
  } else {
    *Error = "no SMBIOS entry point at the start (write the file with dmidecode --dump-bin)";
    return false;
  }
  if (Address >= File.size()) {
    *Error = "the entry point places the table at " + HexNumber(Address, 8) +
             ", past the file's end (" + std::to_string(File.size()) + " bytes)";
    return false;
  }
  *Table = File.subspan(Address, std::min<uint64_t>(Size, File.size() - Address));
  return true;
}

// The structures up to the end-of-table structure or the end of the bytes; a structure whose
// length field or strings run past the end stops the walk with a note.
std::vector<Structure> Walk(std::span<const uint8_t> Table, std::vector<std::string>* Notes) {
  std::vector<Structure> Out;
  size_t At = 0;
  while (At + 4 <= Table.size()) {
    const uint8_t Length = Table[At + 1];
    if (Length < 4 || At + Length > Table.size()) {
      Notes->push_back("the structure at offset " + std::to_string(At) +
                       " runs past the table; the rest is left out");
      break;
    }
    Structure S{Table.subspan(At, Length), {}};
    size_t End = At + Length;
    bool Closed = false;
    while (End < Table.size()) {
      size_t Stop = End;
      while (Stop < Table.size() && Table[Stop] != 0) {
        ++Stop;
      }
      if (Stop == Table.size()) {
        break;
      }
      if (Stop == End) { // an empty string ends the set; an empty set is two NULs
        End = Stop + (S.Strings.empty() ? 2 : 1);
        Closed = End <= Table.size();
        break;
      }
      S.Strings.push_back(
          AsText(std::string(reinterpret_cast<const char*>(Table.data() + End), Stop - End),
                 "the structure at offset " + std::to_string(At), Notes));
      End = Stop + 1;
    }
    if (!Closed) {
      Notes->push_back("the strings of the structure at offset " + std::to_string(At) +
                       " run past the table; the rest is left out");
      break;
    }
    if (S.Area[0] == 127) {
      break;
    }
    Out.push_back(std::move(S));
    At = End;
  }
  return Out;
}

Json Generic(const Structure& S) {
  Json Record;
  Record["type"] = S.Area[0];
  Record["handle"] = Get(S.Area, 2, 2);
  Record["fields"] = HexBytes(S.Area.subspan(4));
  Record["strings"] = S.Strings;
  return {{"smbios", Record}};
}

std::string StringOf(const Structure& S, size_t Offset) {
  const uint64_t Number = Get(S.Area, Offset, 1);
  return Offset < S.Area.size() && Number >= 1 && Number <= S.Strings.size() ? S.Strings[Number - 1]
                                                                             : std::string();
}

// A processor: the fields the board driver copies into its record; it writes the socket, serial
// number, asset tag and part number texts of its own.
Json ProcessorHob(const Structure& S, size_t Index, std::vector<std::string>* Notes) {
  const std::span<const uint8_t> A = S.Area;
  Json P;
  P["processor-index"] = Index;
  P["processor-type"] = Get(A, 5, 1);
  const uint64_t Family = Get(A, 6, 1);
  P["processor-family"] = HexNumber(Family, 2);
  if (A.size() >= 42) {
    const uint64_t Family2 = Get(A, 40, 2);
    if ((Family2 & 0xFF) == Family) {
      P["processor-family-2"] = HexNumber(Family2, 4);
    } else {
      Notes->push_back("processor " + std::to_string(Index) + ": Processor Family 2 " +
                       HexNumber(Family2, 4) +
                       " cannot go with its family byte in one HOB (both start at one offset); "
                       "left out");
    }
  }
  P["processor-id"] = HexNumber(Get(A, 8, 8), 16);
  P["voltage"] = HexNumber(Get(A, 17, 1), 2);
  P["external-clock"] = Get(A, 18, 2);
  P["max-speed"] = Get(A, 20, 2);
  P["current-speed"] = Get(A, 22, 2);
  P["status"] = HexNumber(Get(A, 24, 1), 2);
  P["processor-upgrade"] = Get(A, 25, 1);
  // The two-byte counts where the structure has them, else the one-byte ones.
  const bool Long = A.size() >= 48;
  P["core-count"] = Long ? Get(A, 42, 2) : Get(A, 35, 1);
  P["cores-enabled"] = Long ? Get(A, 44, 2) : Get(A, 36, 1);
  P["thread-count"] = Long ? Get(A, 46, 2) : Get(A, 37, 1);
  P["processor-characteristics"] = HexNumber(Get(A, 38, 2), 4);
  const std::string Manufacturer = StringOf(S, 7), Version = StringOf(S, 16);
  Json Strings = Json::array();
  if (!Manufacturer.empty()) {
    P["manufacturer-first"] = true;
    Strings.push_back(Manufacturer);
    if (!Version.empty()) {
      Strings.push_back(Version);
    }
  } else if (!Version.empty()) {
    P["version-first"] = true;
    Strings.push_back(Version);
  }
  P["strings"] = Strings;
  return {{"processor", P}};
}

Json CacheHob(const Structure& S, size_t Processor) {
  const std::span<const uint8_t> A = S.Area;
  Json C;
  C["processor-index"] = Processor;
  const uint64_t Socket = Get(A, 4, 1);
  C["socket-designation"] = Socket <= S.Strings.size() ? Socket : 0;
  C["cache-configuration"] = HexNumber(Get(A, 5, 2), 4);
  C["maximum-cache-size"] = Get(A, 7, 2);
  C["installed-size"] = Get(A, 9, 2);
  C["supported-sram-type"] = HexNumber(Get(A, 11, 2), 4);
  C["current-sram-type"] = HexNumber(Get(A, 13, 2), 4);
  C["cache-speed"] = Get(A, 15, 1);
  C["error-correction-type"] = Get(A, 16, 1);
  C["system-cache-type"] = Get(A, 17, 1);
  C["associativity"] = Get(A, 18, 1);
  if (A.size() >= 27) {
    C["maximum-cache-size-2"] = Get(A, 19, 4);
    C["installed-cache-size-2"] = Get(A, 23, 4);
  }
  C["strings"] = S.Strings;
  return {{"cache", C}};
}

} // namespace

bool ImportSmbiosDump(std::span<const uint8_t> File, const ImportOptions& Options, Json* Hobs,
                      std::vector<std::string>* Notes, std::string* Error) {
  std::span<const uint8_t> Table;
  if (!FindTable(File, &Table, Error)) {
    return false;
  }
  const std::vector<Structure> All = Walk(Table, Notes);
  // Which processor names each cache, by the cache handles of the processors taken.
  std::map<uint64_t, size_t> CacheOwner;
  size_t Processors = 0;
  for (const Structure& S : All) {
    if (S.Area[0] != 4 || Processors == kMaxProcessors) {
      continue;
    }
    for (size_t Offset : {26, 28, 30}) {
      if (Offset + 2 <= S.Area.size()) {
        CacheOwner.emplace(Get(S.Area, Offset, 2), Processors);
      }
    }
    ++Processors;
  }
  size_t Index = 0;
  for (const Structure& S : All) {
    const unsigned Type = S.Area[0];
    if (Options.DroppedTypes.count(Type) != 0) {
      continue;
    }
    auto Owner = CacheOwner.find(Get(S.Area, 2, 2));
    if (Type == 4 && Index < kMaxProcessors && S.Area.size() >= 40) {
      Hobs->push_back(ProcessorHob(S, Index++, Notes));
    } else if (Type == 7 && S.Area.size() >= 19 && Owner != CacheOwner.end()) {
      Hobs->push_back(CacheHob(S, Owner->second));
    } else {
      if (Type == 4 || Type == 7) {
        Notes->push_back("the type " + std::to_string(Type) + " structure " +
                         HexNumber(Get(S.Area, 2, 2), 4) +
                         " goes in as it stands (no processor of the first eight names it, or "
                         "it is too short)");
      }
      Hobs->push_back(Generic(S));
    }
  }
  return true;
}

} // namespace dxe_tools
