// Report section: what the board's PCH devices saw (the Ethernet controller's PHY query, the PMC
// mailbox, the platform NVS area and the PMC data it points at, the PM timer's reads) and the
// text the console output received. The NVS page's address changes from run to run, so only
// whether the area points at a page is reported, with the values in it.
#include "platform/boot/board_devices.h"
#include "platform/machine/pm_timer.h"
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

void Build(const emu::board::BootResult& Boot, Json& Out) {
  const auto* Seen = Boot.Parts.Find<emu::board::BoardDeviceObservations>();
  if (Seen == nullptr) {
    Out["board-devices"] = nullptr;
    return;
  }
  Json Devices = Json::object();
  Devices["ethernet"] = nullptr;
  if (const auto& E = Seen->Ethernet) {
    Devices["ethernet"] = {{"identifier-reads", E->IdentifierReads},
                           {"power-cycles", E->PowerCycles},
                           {"mdi-fallback", E->FallbackSet},
                           {"semaphore-held-at-end", E->SemaphoreHeld},
                           {"power-control-at-end", Hex(E->PowerControl, 4)},
                           {"command-at-end", Hex(E->Command, 2)}};
  }
  size_t Errors = 0;
  for (const auto& Command : Seen->PmcCommands) {
    Errors += Command.Error ? 1 : 0;
  }
  Devices["pmc-commands"] = Seen->PmcCommands.size();
  Devices["pmc-errors"] = Errors;
  Devices["pmc-data-block"] = !Seen->PmcDataBlockAddress        ? "no NVS area"
                              : *Seen->PmcDataBlockAddress != 0 ? "published"
                                                                : "not published";
  // The values the NVS area points at, as the platform's ACPI code would read them.
  Json PmcData = Json::array();
  for (size_t At = 0; At + 4 <= Seen->PmcDataPage.size(); At += 4) {
    const uint8_t* B = &Seen->PmcDataPage[At];
    PmcData.push_back(Hex(B[0] | B[1] << 8 | B[2] << 16 | uint32_t{B[3]} << 24, 8));
  }
  Devices["pmc-data"] = PmcData;
  Devices["console-text"] = Seen->ConsoleText;
  // How the ACPI PM timer behaved and how often it was read: the cost of every busy-wait.
  Devices["pm-timer"] = nullptr;
  if (const auto* Timer = Boot.Parts.Find<emu::PmTimerObservations>()) {
    Devices["pm-timer"] = {{"mode", Timer->Mode}, {"reads", Timer->Reads}};
  }
  Out["board-devices"] = Devices;
}

void Print(const Json& Boot, std::ostream& Out) {
  const Json& D = Boot["board-devices"];
  if (D.is_null()) {
    return;
  }
  Out << "  Board devices\n";
  if (const Json& E = D["ethernet"]; !E.is_null()) {
    Out << "    Ethernet PHY: " << E["identifier-reads"].get<uint64_t>() << " identifier reads, "
        << E["power-cycles"].get<uint64_t>() << " power cycles"
        << (E["mdi-fallback"].get<bool>() ? ", MDI fallback" : "")
        << (E["semaphore-held-at-end"].get<bool>() ? ", semaphore still held" : "") << "\n";
  }
  Out << "    PMC: " << D["pmc-commands"].get<uint64_t>() << " mailbox commands, "
      << D["pmc-errors"].get<uint64_t>() << " errors; data block "
      << D["pmc-data-block"].get<std::string>() << "\n";
  if (const Json& Data = D["pmc-data"]; !Data.empty()) {
    Out << "    PMC data in ACPI NVS:";
    for (size_t I = 0; I < Data.size(); I++) {
      Out << (I % 6 == 0 ? "\n     " : "") << " " << Data[I].get<std::string>();
    }
    Out << "\n";
  }
  if (const Json& T = D["pm-timer"]; T.is_object()) {
    Out << "    PM timer: " << T["mode"].get<std::string>() << ", " << T["reads"].get<uint64_t>()
        << " reads\n";
  }
  if (const std::string Text = D["console-text"]; !Text.empty()) {
    Out << "    Console: \"" << Text << "\"\n";
  }
}

} // namespace

extern const ReportSection kBoardDeviceSection = {Build, Print};

} // namespace dxe_tools
