// Reads, and never writes, the registers the drivers reach directly: the ACPI PM timer port, the
// PCI configuration window, the PMC mailbox. The machine's own PM timer, found through the
// legacy PCI configuration ports, is printed beside them for comparison.
#include "tests/firmware/companion/hardware_probe.h"

#include "common/firmware_services/services.h"
#include "common/hardware/hardware.h"
#include "common/helpers/pm_timer.h"
#include "tests/firmware/companion/console_line.h"

namespace {

constexpr UINTN kPciWindow = 0xC0000000;
constexpr UINTN kPmcBase = 0xFE000000;

// Legacy configuration mechanism: address port and data port. The machine's ACPI base is the
// LPC bridge's register 0x40 (bus 0, device 31, function 0) on this chipset family.
constexpr UINT16 kPciConfigAddress = 0xCF8;
constexpr UINT16 kPciConfigData = 0xCFC;
constexpr UINT32 kPciConfigEnable = 0x80000000u;
constexpr UINT32 kPciBar0Offset = 0x10;
constexpr UINT32 kPciBarCount = 6;
constexpr UINT32 kLpcDevice = 31;
constexpr UINT32 kLpcAcpiBaseOffset = 0x40;
constexpr UINT32 kAcpiBaseMask = 0xFF80;
constexpr UINT16 kPmTimerOffset = 0x08;

constexpr UINTN kTimerGapMicroseconds = 1000;
constexpr UINTN kRunProbeReads = 20000;

VOID PrintTimer(const CHAR8* When, const CHAR8* Label, UINT16 Port) {
  UINT32 First = IoRead32(Port);
  gBS->Stall(kTimerGapMicroseconds);
  UINT32 Second = IoRead32(Port);
  // Only the low 24 bits are compared, and the mask carries the difference over a wrap: 0xFFFFF0
  // then 0x000010 gives 0x20, or 32 ticks. A running PM timer at 3.579545 MHz advances by about
  // 3580 in the millisecond.
  UINT32 Ticks = (Second - First) & 0xFFFFFF;
  CONSOLE_LINE Line;
  LineStart(&Line);
  LineAscii(&Line, "hw ");
  LineAscii(&Line, When);
  LineAscii(&Line, ": ");
  LineAscii(&Line, Label);
  LineAscii(&Line, " port ");
  LineHex(&Line, Port, 4);
  LineAscii(&Line, " reads ");
  LineHex(&Line, First, 8);
  LineAscii(&Line, " then ");
  LineHex(&Line, Second, 8);
  LineAscii(&Line, " 1 ms later: ");
  // Any port whose low 24 bits do not change lands here, including one that reads as all ones
  // because nothing answers.
  if (Ticks == 0) {
    LineAscii(&Line, "stopped");
  } else {
    LineDecimal(&Line, Ticks);
    LineAscii(&Line, " ticks");
  }
  LinePrint(&Line);
}

struct NAMED_ADDRESS {
  const CHAR8* Name;
  UINTN Address;
};

// Each address is read with a 32-bit access while its part of the line is built, so the reads
// happen in table order.
VOID PrintDwords(const CHAR8* When, const CHAR8* Label, const NAMED_ADDRESS* Addresses,
                 UINTN Count) {
  CONSOLE_LINE Line;
  LineStart(&Line);
  LineAscii(&Line, "hw ");
  LineAscii(&Line, When);
  LineAscii(&Line, ": ");
  LineAscii(&Line, Label);
  for (UINTN Index = 0; Index < Count; Index++) {
    LineAscii(&Line, Index == 0 ? " " : ", ");
    LineAscii(&Line, Addresses[Index].Name);
    LineAscii(&Line, " ");
    LineHex(&Line, Addresses[Index].Address, 8);
    LineAscii(&Line, " = ");
    LineHex(&Line, MmioRead32(Addresses[Index].Address), 8);
  }
  LinePrint(&Line);
}

// Reads bus 0 only, as the bus bits stay zero. Offset must be a multiple of 4 below 0x100. Device
// 31, function 0, offset 0x40 gives the address 0x8000F840. The address has to be written before
// the data port is read, since it selects the register that port shows.
UINT32 LegacyPciRead32(UINT32 Device, UINT32 Function, UINT32 Offset) {
  IoWrite32(kPciConfigAddress, kPciConfigEnable | (Device << 11) | (Function << 8) | Offset);
  return IoRead32(kPciConfigData);
}

// The machine's own PM timer port, from its ACPI base; 0 when the base is not set.
UINT16 MachineTimerPort() {
  // The mask drops the low seven bits, among them the flag in bit 0 that marks an I/O address: a
  // register value of 0x1801 gives base 0x1800 and timer port 0x1808.
  UINT16 AcpiBase =
      static_cast<UINT16>(LegacyPciRead32(kLpcDevice, 0, kLpcAcpiBaseOffset) & kAcpiBaseMask);
  return AcpiBase != 0 ? static_cast<UINT16>(AcpiBase + kPmTimerOffset) : 0;
}

// The unsigned difference stays right over one wrap of the counter, as long as less than a full
// turn has passed, which is about 4.7 seconds for a 24-bit PM timer.
UINT32 Ticks24(UINT32 From, UINT32 To) {
  return (To - From) & PM_TIMER_MASK;
}

} // namespace

VOID ProbeTimerReads() {
  UINT16 MachineTimer = MachineTimerPort();
  if (MachineTimer == 0) {
    PrintAscii("hw: the machine's ACPI base is not set; no PM timer to compare with");
    return;
  }
  // This reading is the first of the kRunProbeReads, which is why both run lengths begin at 1 and
  // the loop counts from 1.
  UINT32 Start = IoRead32(MachineTimer);
  UINT32 Last = Start;
  UINTN Run = 1;
  UINTN LongestRun = 1;
  for (UINTN Read = 1; Read < kRunProbeReads; Read++) {
    CpuPause();
    UINT32 Now = IoRead32(MachineTimer);
    // Readings 5, 5, 5, 6 give runs of 1, 2, 3 and then 1 again, so the longest is 3. A reader
    // that takes equal readings for a stopped timer must allow for more than this.
    Run = Now == Last ? Run + 1 : 1;
    LongestRun = Run > LongestRun ? Run : LongestRun;
    Last = Now;
  }
  // An average that includes the CpuPause between reads. The multiplication comes first to keep
  // precision and needs 64 bits: 71590 ticks at 3579545 Hz are about 20 ms, which over 20000 reads
  // gives 999 ns after rounding down.
  UINT64 ReadNanoseconds = static_cast<UINT64>(Ticks24(Start, Last)) * 1000000000ull /
                           PM_TIMER_FREQUENCY / kRunProbeReads;

  // The reads of the drivers' port are timed with the machine's timer, because the drivers' port
  // may not be counting. Their values are dropped; only the time they take matters.
  UINT32 BoundStart = IoRead32(MachineTimer);
  for (UINTN Read = 0; Read < PM_TIMER_STOPPED_READS; Read++) {
    CpuPause();
    IoRead32(PM_TIMER_PORT);
  }
  UINT64 BoundMicroseconds = static_cast<UINT64>(Ticks24(BoundStart, IoRead32(MachineTimer))) *
                             1000000ull / PM_TIMER_FREQUENCY;

  CONSOLE_LINE Line;
  LineStart(&Line);
  LineAscii(&Line, "hw: machine's PM timer over ");
  LineDecimal(&Line, kRunProbeReads);
  LineAscii(&Line, " polled reads: longest run of equal readings ");
  LineDecimal(&Line, LongestRun);
  LineAscii(&Line, ", one read ~");
  LineDecimal(&Line, ReadNanoseconds);
  LineAscii(&Line, " ns; ");
  LineDecimal(&Line, PM_TIMER_STOPPED_READS);
  LineAscii(&Line, " polled reads of port ");
  LineHex(&Line, PM_TIMER_PORT, 4);
  LineAscii(&Line, " take ");
  LineDecimal(&Line, BoundMicroseconds);
  LineAscii(&Line, " us");
  LinePrint(&Line);
}

VOID ProbePciDevices() {
  for (UINT32 Device = 0; Device < 32; Device++) {
    for (UINT32 Function = 0; Function < 8; Function++) {
      UINT32 Id = LegacyPciRead32(Device, Function, 0);
      // All ones means that no function answers. The loop goes on to the next number, since
      // function numbers may have gaps.
      if (Id == 0xFFFFFFFF) {
        continue;
      }
      CONSOLE_LINE Line;
      LineStart(&Line);
      LineAscii(&Line, "hw: PCI 0:");
      LineDecimal(&Line, Device);
      LineAscii(&Line, ".");
      LineDecimal(&Line, Function);
      LineAscii(&Line, " id ");
      LineHex(&Line, Id, 8);
      LineAscii(&Line, " BARs");
      // Prints the six registers from 0x10 to 0x24 as they read, flag bits included. A 64-bit BAR
      // therefore shows as two values, and in a bridge's header the registers from 0x18 on are not
      // BARs.
      for (UINT32 Bar = 0; Bar < kPciBarCount; Bar++) {
        LineAscii(&Line, " ");
        LineHex(&Line, LegacyPciRead32(Device, Function, kPciBar0Offset + 4 * Bar), 8);
      }
      LinePrint(&Line);
    }
  }
}

// The line for the machine's own timer is left out when its ACPI base is not set; the other lines
// are printed regardless.
VOID ProbeFixedRegisters(const CHAR8* When) {
  PrintTimer(When, "drivers' PM timer", PM_TIMER_PORT);
  UINT16 MachineTimer = MachineTimerPort();
  if (MachineTimer != 0) {
    PrintTimer(When, "machine's PM timer", MachineTimer);
  }

  // In the memory-mapped window a device takes 1 << 15 bytes and a function 1 << 12, so 0:31.5
  // lies at 0xC0000000 + 0xF8000 + 0x5000 = 0xC00FD000. Offset 0 of each holds the vendor and
  // device ids.
  constexpr NAMED_ADDRESS kPciIds[] = {
      {"0:0.0", kPciWindow + (0u << 15)},
      {"0:2.0", kPciWindow + (2u << 15)},
      {"0:31.0", kPciWindow + (31u << 15)},
      {"0:31.5", kPciWindow + (31u << 15) + (5u << 12)},
      {"0:31.6", kPciWindow + (31u << 15) + (6u << 12)},
  };
  PrintDwords(When, "PCI window ids", kPciIds, sizeof(kPciIds) / sizeof(kPciIds[0]));

  constexpr NAMED_ADDRESS kPmc[] = {
      {"command", kPmcBase + 0x00},
      {"status", kPmcBase + 0x04},
      {"reply0", kPmcBase + 0x90},
      {"lan-disable", kPmcBase + 0x1E44},
  };
  PrintDwords(When, "PMC", kPmc, sizeof(kPmc) / sizeof(kPmc[0]));
}
