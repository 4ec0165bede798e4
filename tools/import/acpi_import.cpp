// The tables of an acpidump text file into the scenario's "acpi" key: each table's "SIG @ ADDR"
// line and its hex lines read back into bytes; the RSDP gives the revision, the description
// tables go in as the board's own, but for those the platform builds itself.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "tools/import/board_import.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

// Turns the text of an ACPI dump into JSON hex strings, one array per table, plus an RSDP
// revision. ReadDump splits the text into these records, a title line opening one and the hex
// lines after it filling its bytes through ReadHexLine. ImportAcpidump then sorts the records by
// signature, checks the length of those it keeps and writes them out. A malformed line fails the
// whole import before the JSON is touched, while an unsuitable table only costs a note.
struct DumpedTable {
  std::string Signature;
  std::vector<uint8_t> Bytes;
  // Where the table's title line stood, counted from 1, so that a note can point at it.
  size_t Line = 0;
};

// Gives -1 for anything but a hex digit, which callers test as a negative value. The cast to
// unsigned char matters because toupper is undefined for negative char values.
int HexDigit(char C) {
  if (C >= '0' && C <= '9') {
    return C - '0';
  }
  C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return C >= 'A' && C <= 'F' ? C - 'A' + 10 : -1;
}

// "    0010: 00 01 ...  text": the bytes of the hex column, which is 47 characters wide.
bool ReadHexLine(const std::string& Line, std::vector<uint8_t>* Bytes) {
  const size_t Colon = Line.find(": ");
  if (Colon == std::string::npos || Colon == 0) {
    return false;
  }
  // The offset before the colon only has to look like one: its value is not used, and bytes are
  // appended in the order of the lines.
  for (size_t I = 0; I < Colon; ++I) {
    if (!std::isspace(static_cast<unsigned char>(Line[I])) && HexDigit(Line[I]) < 0) {
      return false;
    }
  }
  // Sixteen two-digit bytes with 15 spaces between them make 47 characters, so the cut keeps the
  // text column from being read as hex.
  const std::string Hex = Line.substr(Colon + 2, 47);
  for (size_t At = 0; At < Hex.size(); At += 3) {
    if (Hex[At] == ' ') {
      break; // the last line's column is padded
    }
    // A lone digit at the end of the column leaves Low at -1, so the line is refused instead of
    // yielding half a byte.
    const int High = HexDigit(Hex[At]), Low = At + 1 < Hex.size() ? HexDigit(Hex[At + 1]) : -1;
    if (High < 0 || Low < 0) {
      return false;
    }
    Bytes->push_back(static_cast<uint8_t>(High << 4 | Low));
  }
  return true;
}

bool ReadDump(std::string_view Text, std::vector<DumpedTable>* Tables, std::string* Error) {
  std::istringstream Lines{std::string(Text)};
  size_t Number = 0;
  for (std::string Line; std::getline(Lines, Line);) {
    ++Number;
    if (!Line.empty() && Line.back() == '\r') {
      Line.pop_back();
    }
    // Skipping blank lines here also guarantees that Line[0] exists below.
    if (Line.find_first_not_of(" \t") == std::string::npos) {
      continue;
    }
    const size_t At = Line.find(" @ 0x");
    // The first-character test keeps an indented hex line whose text column happens to contain " @
    // 0x" from opening a new table.
    if (At != std::string::npos && Line[0] != ' ') {
      Tables->push_back({Line.substr(0, At), {}, Number});
      continue;
    }
    // The empty test must come first, since back() on an empty vector is undefined; it also
    // refuses hex lines that precede any title line.
    if (Tables->empty() || !ReadHexLine(Line, &Tables->back().Bytes)) {
      *Error = "line " + std::to_string(Number) + " is neither a table's \"SIG @ 0xADDRESS\" " +
               "line nor one of its hex lines";
      return false;
    }
  }
  if (Tables->empty()) {
    *Error = "no table (write the file with acpidump)";
    return false;
  }
  return true;
}

} // namespace

bool ImportAcpidump(std::string_view Text, const ImportOptions& Options, Json* Acpi,
                    std::vector<std::string>* Notes, std::string* Error) {
  std::vector<DumpedTable> Tables;
  if (!ReadDump(Text, &Tables, Error)) {
    return false;
  }
  // Starts as an explicit array so that a dump with nothing to keep gives an empty list, not null.
  Json Own = Json::array();
  bool Extended = false;
  for (const DumpedTable& T : Tables) {
    // A table is what its bytes say, whatever its line calls it.
    const bool Pointer = T.Signature == "RSDP" ||
                         (T.Bytes.size() >= 8 && std::equal(T.Bytes.begin(), T.Bytes.begin() + 8,
                                                            std::string_view("RSD PTR ").begin()));
    const std::string Sig =
        T.Bytes.size() >= 4 ? std::string(T.Bytes.begin(), T.Bytes.begin() + 4) : T.Signature;
    // Handled before the length check because the RSDP lacks the common table header. Its byte 15
    // is the revision, and 2 or more means it has the extended form with an XSDT address.
    if (Pointer) {
      Extended = T.Bytes.size() >= 16 && T.Bytes[15] >= 2;
      continue;
    }
    if (Sig == "XSDT") {
      Extended = true;
    }
    // These two only list the addresses of other tables on the dumped machine. Tables the caller
    // asked to drop leave here too, before any note about them is made.
    if (Sig == "RSDT" || Sig == "XSDT" || Options.DroppedTables.count(Sig) != 0) {
      continue;
    }
    if (Sig == "FPDT" || Sig == "FACS") {
      Notes->push_back(Sig == "FPDT"
                           ? "FPDT left out: its boot table lies in the machine's memory, "
                             "outside the dump (acpi.os-loader-start-image-start gives "
                             "the board one)"
                           : "FACS left out: it has no checksum for the platform to set");
      continue;
    }
    // The little-endian Length at offset 4: bytes 24 01 00 00 give 0x124, or 292. The top byte is
    // widened to uint32_t first so that its shift cannot run into the sign bit of an int.
    const uint32_t Length = T.Bytes.size() >= 8 ? T.Bytes[4] | T.Bytes[5] << 8 | T.Bytes[6] << 16 |
                                                      uint32_t{T.Bytes[7]} << 24
                                                : 0;
    // 36 bytes is the common ACPI table header. The exact match catches a dump with lines missing;
    // a table of exactly 64 KiB still passes.
    if (T.Bytes.size() < 36 || Length != T.Bytes.size() || T.Bytes.size() > 64 * 1024) {
      Notes->push_back("the table of line " + std::to_string(T.Line) +
                       " left out: its Length does not match its " +
                       std::to_string(T.Bytes.size()) + " bytes, or it is over 64 KiB");
      continue;
    }
    // One hex string per 32 bytes keeps the scenario readable.
    Json Lines = Json::array();
    // The last string holds what remains: 292 bytes give nine full strings and one of 4 bytes.
    for (size_t At = 0; At < T.Bytes.size(); At += 32) {
      std::string Line;
      // Room for a space, two digits and the terminating NUL.
      char Byte[4];
      for (size_t I = At; I < At + 32 && I < T.Bytes.size(); ++I) {
        std::snprintf(Byte, sizeof(Byte), Line.empty() ? "%02X" : " %02X", T.Bytes[I]);
        Line += Byte;
      }
      Lines.push_back(Line);
    }
    Own.push_back(Lines);
  }
  // The first 30 in dump order stay: of 35 tables, the last 5 go. The note is built before the
  // erase because it needs the full count.
  if (Own.size() > 30) {
    Notes->push_back("the board takes 30 tables of its own; the last " +
                     std::to_string(Own.size() - 30) + " are left out");
    Own.erase(Own.begin() + 30, Own.end());
  }
  (*Acpi)["rsdp-revision"] = Extended ? 2 : 0;
  (*Acpi)["tables"] = Own;
  return true;
}

} // namespace dxe_tools
