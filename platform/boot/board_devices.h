// The board's devices on the PCH: the Ethernet controller and its PHY, the flash controller,
// the PMC, the platform NVS area, and the keys typed at the console. Settings come from the
// scenario; observations go to the report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/ethernet.h"
#include "platform/machine/flash_controller.h"
#include "platform/machine/pmc.h"

namespace emu::board {

// A keystroke the console input delivers once virtual time reaches AtNs.
struct ConsoleKey {
  uint16_t ScanCode = 0;
  char16_t UnicodeChar = 0;
  uint64_t AtNs = 0;
};

// When the system table has a console input: from the start, never, or only from the second
// installation of DriversConnectedProtocol on (consoles connected late).
enum class ConsoleInput { Present, Absent, FromSecondConnection };

// What a boot's board carries; an absent device has no model (its function reads unclaimed).
struct BoardDeviceSet {
  std::optional<EthernetSettings> Ethernet;
  std::optional<FlashSettings> Flash;
  std::optional<PmcSettings> Pmc;
  bool PlatformNvsArea = false; // the platform's ACPI NVS area protocol
  std::vector<ConsoleKey> ConsoleKeys;
  ConsoleInput Input = ConsoleInput::Present;
};

struct BoardDeviceObservations {
  std::optional<EthernetObservations> Ethernet;
  std::vector<PmcCommand> PmcCommands;
  std::optional<uint32_t> PmcDataBlockAddress; // the u32 at NVS offset 0xA1B, when the area exists
  std::vector<uint8_t> NvsArea;                // the whole platform NVS area at the end of the boot
  std::vector<uint8_t> PmcDataPage; // the first 192 bytes of the page it points at, when it does
  std::string ConsoleText;          // what the console output received, UTF-8
};

} // namespace emu::board
