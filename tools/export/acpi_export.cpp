// Export acpi/: the RSDP, the root table and every installed ACPI table as <SIG>.bin, each as it
// stood at the end of the boot, for iasl -d; and all of them in one file of acpidump's text form,
// which acpixtract -a splits into tables again.
#include <cstdio>
#include <map>

#include "platform/acpi/acpi_settings.h"
#include "tools/export/export_writer.h"

namespace dxe_tools {
namespace {

uint64_t LittleEndian(const std::vector<uint8_t>& Bytes, size_t At, size_t Width) {
  uint64_t Value = 0;
  for (size_t I = 0; I < Width && At + I < Bytes.size(); ++I) {
    Value |= uint64_t{Bytes[At + I]} << (8 * I);
  }
  return Value;
}

// One table as acpidump prints it: "SIG @ 0xADDRESS", then 16 bytes a line with their offset,
// in hex and as text, and a blank line.
void AppendDump(std::string& Out, const std::string& Signature, uint64_t Address,
                const std::vector<uint8_t>& Bytes) {
  char Line[96];
  std::snprintf(Line, sizeof(Line), "%s @ 0x%016llX\n", Signature.c_str(),
                static_cast<unsigned long long>(Address));
  Out += Line;
  for (size_t At = 0; At < Bytes.size(); At += 16) {
    std::string Hex, Text;
    for (size_t I = At; I < At + 16 && I < Bytes.size(); ++I) {
      std::snprintf(Line, sizeof(Line), "%s%02X", Hex.empty() ? "" : " ", Bytes[I]);
      Hex += Line;
      Text += Bytes[I] >= 0x20 && Bytes[I] < 0x7F ? static_cast<char>(Bytes[I]) : '.';
    }
    std::snprintf(Line, sizeof(Line), "    %04zX: %-47s  ", At, Hex.c_str());
    Out += Line + Text + "\n";
  }
  Out += "\n";
}

// The tables with the addresses the RSDP and the root table give them.
std::string AcpidumpText(const emu::board::AcpiObservation& Seen) {
  std::string Out;
  AppendDump(Out, "RSDP", 0, Seen.Rsdp);
  const bool Extended = Seen.Root.Signature == "XSDT";
  AppendDump(Out, Seen.Root.Signature,
             Extended ? LittleEndian(Seen.Rsdp, 24, 8) : LittleEndian(Seen.Rsdp, 16, 4),
             Seen.Root.Bytes);
  const size_t Width = Extended ? 8 : 4;
  for (size_t I = 0; I < Seen.Tables.size(); ++I) {
    const size_t At = 36 + Width * I;
    const uint64_t Address =
        At + Width <= Seen.Root.Bytes.size() ? LittleEndian(Seen.Root.Bytes, At, Width) : 0;
    AppendDump(Out, Seen.Tables[I].Signature, Address, Seen.Tables[I].Bytes);
  }
  return Out;
}

bool Write(const std::filesystem::path& Directory, const emu::board::BootResult& Boot,
           std::string* Error) {
  const std::filesystem::path Acpi = Directory / "acpi";
  std::error_code Code;
  std::filesystem::remove_all(Acpi, Code); // no stale tables of an earlier run
  const auto* Seen = Boot.Parts.Find<emu::board::AcpiObservation>();
  if (Seen == nullptr) {
    return true;
  }
  std::filesystem::create_directories(Acpi, Code);
  if (Code) {
    *Error = Acpi.string() + ": " + Code.message();
    return false;
  }
  if (!WriteExportFile(Acpi / "RSDP.bin", Seen->Rsdp.data(), Seen->Rsdp.size(), Error) ||
      !WriteExportFile(Acpi / (Seen->Root.Signature + ".bin"), Seen->Root.Bytes.data(),
                       Seen->Root.Bytes.size(), Error)) {
    return false;
  }
  std::map<std::string, int> Numbers;
  for (const auto& Table : Seen->Tables) {
    // A second table of one signature gets its number: SSDT.bin, SSDT2.bin, ...
    const int Number = ++Numbers[Table.Signature];
    std::string Name = Table.Signature + (Number > 1 ? std::to_string(Number) : "") + ".bin";
    for (char& C : Name) {
      if (C == '/' || C < ' ') {
        C = '_';
      }
    }
    if (!WriteExportFile(Acpi / Name, Table.Bytes.data(), Table.Bytes.size(), Error)) {
      return false;
    }
  }
  const std::string Text = AcpidumpText(*Seen);
  return WriteExportFile(Acpi / "acpidump.txt", Text.data(), Text.size(), Error);
}

} // namespace

extern const ExportWriter kAcpiExport = {Write, nullptr};

} // namespace dxe_tools
