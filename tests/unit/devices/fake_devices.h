// The board's devices and the firmware services the device code needs, on top of the unit-test
// fake firmware: the Ethernet controller and its PHY behind the PCI window, the flash
// controller's LAN region, the PMC mailbox, I/O port 0x1830, image handles with their
// protocols, consoles, pages below 4 GiB and the reset.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/firmware_services/efi_console.h"
#include "tests/unit/helpers/fake_firmware.h"

namespace devices {

// The Ethernet controller at bus 0 device 31 function 6 and its PHY.
struct Ethernet {
  uint32_t VendorDevice = 0x15FA8086;
  uint8_t BaseClass = 0x02;
  uint8_t SubClass = 0x00;
  uint32_t Bar = 0xD0A00000;
  uint16_t PmControl = 0x0103; // D3 with a bit above the power state
  uint8_t Command = 0x06;

  bool SemaphoreGrants = true;
  bool MdiAnswers = true;              // the ready bit comes up after each access...
  bool MdiAnswersAfterFallback = true; // ...or only once extended-control bit 11 is set
  bool PowerCycleCompletes = true;
  uint16_t PhyId = 0x0141;      // identifier word before a power cycle
  uint16_t PhyIdAfterCycle = 0; // and after it

  uint32_t DeviceControl = 0;
  uint32_t ExtendedControl = 0;
  uint32_t Semaphore = 0;
  uint32_t Mdic = 0;
  bool PowerCycled = false;
  std::vector<uint32_t> MdiCommands;
  int SemaphoreReleases = 0; // writes that clear bit 5
  int RegisterAccesses = 0;
};

// The PMC mailbox: each command's reply dword 0 is Reply(request dword 0).
struct Pmc {
  bool StaysBusy = false;
  int ErrorOnCommand = 0; // 1-based; the status shows bit 1 from this command on
  int BusyReads = 3;      // each command reads busy this many times first
  uint32_t Request[4] = {};
  std::vector<uint32_t> Commands; // request dword 0 of each command
  int BusyLeft = 0;
  static uint32_t Reply(uint32_t Register) { return 0xC0DE0000u | Register; }
};

struct Machine {
  Ethernet Lan;
  Pmc Mailbox;
  uint32_t LanFunctionDisable = 0; // MMIO 0xFE001E44
  uint32_t FlashVendorDevice = 0x7A248086;
  uint32_t FlashBar = 0xFE010000;
  uint32_t FlashLanRegion = 0x00000A01;
  uint32_t PmControlPort = 0x0004A048; // I/O 0x1830
  std::vector<std::pair<uintptr_t, uint64_t>> ConfigWrites;
};

struct Image {
  std::vector<uint8_t> FilePath; // none when empty
  bool HasBinding = false;
  uint32_t BindingVersion = 0;
};

// A fake firmware with the board's devices attached and the extra services installed.
struct Board : fake::Firmware {
  Machine Devices;
  std::vector<Image> Images;
  std::vector<std::vector<uint8_t>> ImageProtocolStorage; // loaded-image and binding instances

  std::u16string Console;
  std::vector<EFI_INPUT_KEY> Keys;
  int ReadKeyFailures = 0; // this many ReadKeyStroke calls fail first, losing their key
  int CheckEventCalls = 0;
  std::vector<EFI_RESET_TYPE> Resets;
  std::vector<std::pair<uintptr_t, EFI_MEMORY_TYPE>> Pages;

  EFI_SIMPLE_TEXT_INPUT_PROTOCOL ConIn{};
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL ConOut{};

  Board();
  ~Board();
  void WithConsoles();

  static Board* Current;

private:
  HOST_MACHINE Original{};
};

// A device path: the given nodes, then the end node.
std::vector<uint8_t> DevicePath(const std::vector<std::vector<uint8_t>>& Nodes);
// A PIWG firmware-file node naming File.
std::vector<uint8_t> FirmwareFileNode(const EFI_GUID& File);

} // namespace devices
