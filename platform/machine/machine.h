// The emulated machine: owns the devices and processors, dispatches port I/O and MMIO to the
// devices that claim them and hands drivers the HOST_MACHINE table that reaches it. Every access
// costs virtual time.
//
// A boot wires it up as: Machine M; FirmwareOptions O; O.Machine = M.Host(); Firmware F(O);
// M.Attach(F.Clock(), &F.Log()). Devices are one file each in this folder and claim their range
// from fixed_registers.h: the PM timer and the POST-code port now; the PCI configuration window
// (pci_config_window.*), the PMC (pmc.*) and the Ethernet controller (ethernet.*) attach the
// same way, as MMIO devices.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/hardware/host_machine.h"
#include "platform/firmware/trace.h"
#include "platform/firmware/virtual_clock.h"
#include "platform/machine/device.h"
#include "platform/machine/processor.h"

namespace emu {

// Virtual time each access costs, in nanoseconds: an LPC port access takes about a microsecond,
// an uncached MMIO access a few hundred nanoseconds, a pause instruction some tens.
struct AccessCosts {
  uint64_t PortReadNs = 1000;
  uint64_t PortWriteNs = 1000;
  uint64_t MmioReadNs = 250;
  uint64_t MmioWriteNs = 100;
  uint64_t PauseNs = 40;
  uint64_t CpuidNs = 100;
  uint64_t MsrNs = 100;
  uint64_t WbinvdNs = 20000;
  uint64_t TscReadNs = 10;
};

struct MachineOptions {
  AccessCosts Costs;
  size_t ProcessorCount = 1; // the boot processor is number 0
  uint64_t TscHz = 2'000'000'000;
  // Writes are always traced; reads only on request, since busy-waits read ports by the thousand.
  bool TraceReads = false;
};

// One port or MMIO access that reached the machine, in the order made.
struct BusAccess {
  enum Kind : uint8_t { PortRead, PortWrite, MmioRead, MmioWrite } What = PortRead;
  uint64_t Address = 0;
  uint8_t Width = 0;
  uint64_t Value = 0;
  uint64_t TimeNs = 0;
  size_t ProcessorIndex = 0;
};

class Machine {
public:
  explicit Machine(MachineOptions Options = {});
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The table the firmware hands to every driver image; valid while the machine lives.
  const HOST_MACHINE* Host() const { return &mHost; }

  // The boot's clock and trace; until attached the machine keeps time on a clock of its own.
  void Attach(VirtualClock& Clock, Trace* Log);
  VirtualClock& Clock() { return *mClock; }

  // Devices are owned by the machine and claim [First, First + Count). Overlaps are refused.
  template <class T, class... Args>
  T& AddPortDevice(uint16_t First, uint32_t Count, Args&&... Arguments) {
    auto Device = std::make_unique<T>(std::forward<Args>(Arguments)...);
    T& Reference = *Device;
    AttachPorts(First, Count, std::move(Device));
    return Reference;
  }
  template <class T, class... Args>
  T& AddMmioDevice(uint64_t Base, uint64_t Size, Args&&... Arguments) {
    auto Device = std::make_unique<T>(std::forward<Args>(Arguments)...);
    T& Reference = *Device;
    AttachMmio(Base, Size, std::move(Device));
    return Reference;
  }
  void AttachPorts(uint16_t First, uint32_t Count, std::unique_ptr<PortDevice> Device);
  void AttachMmio(uint64_t Base, uint64_t Size, std::unique_ptr<MmioDevice> Device);

  // Accesses as a driver makes them, with their cost in virtual time.
  uint64_t IoRead(uint16_t Port, uint8_t Width);
  void IoWrite(uint16_t Port, uint8_t Width, uint64_t Value);
  uint64_t MmioRead(uint64_t Address, uint8_t Width);
  void MmioWrite(uint64_t Address, uint8_t Width, uint64_t Value);
  void Pause();
  uint64_t ReadTsc();

  // Processors. The current one is a per-thread index: the boot processor's thread is 0, each
  // application-processor thread sets its own before it runs driver code.
  size_t ProcessorCount() const { return mProcessors.size(); }
  // Before the boot runs: processors beyond Count are dropped, new ones come out of reset.
  void SetProcessorCount(size_t Count);
  Processor& ProcessorAt(size_t Index) { return *mProcessors.at(Index); }
  Processor& CurrentProcessor() { return ProcessorAt(CurrentProcessorIndex()); }
  static size_t CurrentProcessorIndex();
  static void SetCurrentProcessorIndex(size_t Index);

  // A busy-wait that never ends (a poll of a stopped timer, say) would hang the boot: once reads,
  // pauses and TSC reads with no write between them have cost Limit of virtual time, the machine
  // records a breach and calls OnRunaway, which is expected to end the boot by unwinding.
  void SetRunawayLimit(uint64_t LimitNs, std::function<void()> OnRunaway);

  const std::vector<BusAccess>& Accesses() const { return mAccesses; }
  const AccessCosts& Costs() const { return mOptions.Costs; }

private:
  struct PortRange {
    uint16_t First;
    uint32_t Count;
    std::unique_ptr<PortDevice> Device;
  };
  struct MmioRange {
    uint64_t Base;
    uint64_t Size;
    std::unique_ptr<MmioDevice> Device;
  };

  // The device that claims a port or an address, or none.
  const PortRange* FindPort(uint16_t Port) const;
  const MmioRange* FindMmio(uint64_t Address) const;
  void Record(BusAccess::Kind What, uint64_t Address, uint8_t Width, uint64_t Value);
  void Spend(uint64_t Nanoseconds);
  void Poll(uint64_t Nanoseconds); // time spent reading without changing anything
  void Progress() { mPollingNs = 0; }
  uint64_t* ControlRegister(uint8_t Number); // CR0, CR3 or CR4 of the current processor
  void Breach(const char* Service, const std::string& Detail);

  MachineOptions mOptions;
  HOST_MACHINE mHost{};
  VirtualClock mOwnClock;
  VirtualClock* mClock = &mOwnClock;
  Trace* mLog = nullptr;
  std::recursive_mutex mBus; // processors on several threads share the devices and the clock
  std::vector<PortRange> mPorts;
  std::vector<MmioRange> mMmio;
  std::vector<std::unique_ptr<Processor>> mProcessors;
  std::vector<BusAccess> mAccesses;
  uint64_t mPollingNs = 0;
  uint64_t mRunawayLimitNs = 0;
  std::function<void()> mOnRunaway;
};

} // namespace emu
