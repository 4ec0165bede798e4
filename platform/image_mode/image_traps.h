// Native execution of PE32+ images with their machine instructions trapped: port I/O, MSRs,
// CLI/STI, HLT, WBINVD and control-register moves fault in user mode; CPUID and RDTSC are made to
// fault for the thread; PUSHFQ and PAUSE, which do not fault, are watched by hardware
// breakpoints. The handler decodes the instruction, hands it to the emulated machine (the current
// thread's processor) and resumes after it. Any other fault in image code ends the run as a
// breach that names the image and the offset of the faulting instruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/hardware/host_machine.h"

namespace emu::image_mode {

struct AddressRange {
  uintptr_t Begin = 0;
  uintptr_t End = 0; // one past the last byte
};

// What the trap handler knows of one mapped image.
struct TrappedImage {
  std::string Name;
  uintptr_t Base = 0;
  size_t Size = 0;
  std::vector<AddressRange> Code; // executable sections
  // The hardware layer's MMIO accessors (known from the image's link map): a fault there is a
  // register access at any address. Without a map, only accesses to the register windows (2 GiB
  // to 4 GiB) are.
  std::vector<AddressRange> MmioCode;
  bool MmioKnown = false;
  // CPUID and RDTSC fault for the thread from now on (the shipped images, booted in image mode).
  // Other PE32+ images run them on the host processor, as before image mode.
  bool TrapQueries = false;
};

// What registration could not set up; each line goes into the trace.
struct TrapSetup {
  int Slot = -1; // -1: no room for another image
  std::vector<std::string> Problems;
};

// Registers an image whose code may run from now on. Machine is the boot's (null: reads float
// high and writes are dropped, as the host build's hardware layer does); BootEnded tells the
// handler that the boot is over, so that image code still running is abandoned.
TrapSetup RegisterImage(const TrappedImage& Image, const HOST_MACHINE* Machine,
                        bool (*BootEnded)());
void UnregisterImage(int Slot);

// The fault that made the last run on this thread stop, as "Name+0x1234: what", and clears it;
// empty when there was none.
std::string TakeFault();

// For a signal that interrupted this thread: when it stopped image code after the boot ended,
// gives that code up (does not return); otherwise returns and the thread goes on.
void GiveUpImageCodeAfterBoot(const void* SignalContext);

// Runs an application processor's procedure: a fault in image code on this thread returns here
// (true) instead of ending the process, with TakeFault() saying what happened.
bool RunCatchingFaults(const std::function<void()>& Procedure);

} // namespace emu::image_mode
