// The on-board Ethernet controller: its PCI function (class 0x02/0x00, memory BAR at 0x10,
// power control at 0xCC) and its register block at the BAR, with the PHY behind the MDI
// interface. How the PHY answers is the scenario's choice, so every path of a PHY query shows.
#pragma once

#include <cstdint>
#include <map>

#include "platform/machine/device.h"
#include "platform/machine/pci_function.h"

namespace emu {

enum class PhyMode : uint8_t {
  Immediate,           // every MDI access completes at once, the identifier reads as set
  AfterFallback,       // the first access times out until the fallback bit is set
  ZeroUntilPowerCycle, // the identifier reads 0 until the PHY has been power-cycled
  AlwaysZero,          // the identifier reads 0 even after a power cycle
  NeverAnswers,        // no MDI access completes
  SemaphoreNeverGranted,
};

struct EthernetSettings {
  uint32_t VendorDevice = 0x15FA8086;
  uint32_t MemoryBase = 0xFE200000; // BAR value; bits 31:17 are the base
  PhyMode Mode = PhyMode::Immediate;
  uint16_t PhyId = 0x0141;
};

// What the controller saw during a boot.
struct EthernetObservations {
  uint32_t IdentifierReads = 0;
  uint32_t PowerCycles = 0;
  bool FallbackSet = false;
  bool SemaphoreHeld = false;     // software ownership still taken at the end
  bool PowerCycleBitsSet = false; // device-control bits 16/17 left set at the end
  uint16_t PowerControl = 0;      // configuration offset 0xCC at the end
  uint8_t Command = 0;            // configuration offset 0x04 at the end
};

class EthernetRegisters : public MmioDevice {
public:
  explicit EthernetRegisters(const EthernetSettings& Settings) : mSettings(Settings) {}
  uint64_t Read(uint64_t Offset, uint8_t Width) override;
  void Write(uint64_t Offset, uint8_t Width, uint64_t Value) override;
  EthernetObservations Observe() const;

private:
  void MdiCommand(uint32_t Command);

  EthernetSettings mSettings;
  uint32_t mDeviceControl = 0;
  uint32_t mExtendedControl = 0;
  uint32_t mMdiControl = 0;
  uint32_t mSemaphore = 0;
  bool mPoweredCycled = false;
  std::map<uint64_t, uint32_t> mOther; // registers without behaviour keep what was written
  EthernetObservations mSeen;
};

class EthernetFunction : public PciFunction {
public:
  explicit EthernetFunction(const EthernetSettings& Settings);
};

} // namespace emu
