// Running image code in the trap handler after a trapped instruction: a small interpreter of
// integer instructions (moves, ALU ops, shifts, bit tests, conditional moves and jumps, calls,
// returns, pushes and pops, on registers and on memory the processor could reach), so that a
// polling loop around a trapped instruction costs one signal instead of two per round.
#pragma once

#include <sys/ucontext.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/image_mode/image_traps.h"
#include "platform/image_mode/instruction.h"

namespace emu::image_mode {

// General registers of a saved context by encoding number (RAX 0 ... R15 15). An 8-bit access
// to 4..7 with HighByte names AH, CH, DH, BH. Writes follow the processor: a 32-bit result clears
// the upper half, 8- and 16-bit ones keep the rest.
uint64_t ReadRegister(const greg_t* Registers, uint8_t Number, uint8_t Width, bool HighByte);
void WriteRegister(greg_t* Registers, uint8_t Number, uint8_t Width, bool HighByte, uint64_t Value);

// The memory interpreted code reaches. The first access to a page goes through the kernel
// (process_vm_readv/writev), which refuses exactly what the processor would fault on; a page it
// let through is then accessed directly for the rest of the run. A refused access leaves the
// instruction to the processor, which faults on it as it always did.
class DataAccess {
public:
  // Accesses that touch [ExcludedBegin, ExcludedEnd) are refused at once: the caller takes them
  // (the board's register windows).
  explicit DataAccess(uintptr_t ExcludedBegin = 0, uintptr_t ExcludedEnd = 0);
  bool Read(uintptr_t Address, uint8_t Size, uint64_t* Value);
  bool Write(uintptr_t Address, uint8_t Size, uint64_t Value);

private:
  static constexpr size_t kPages = 16;
  struct PageSet {
    uintptr_t Pages[kPages];
    size_t Next = 0;
    PageSet() {
      for (uintptr_t& Page : Pages) {
        Page = ~0UL;
      }
    }
    bool Holds(uintptr_t Address, uint8_t Size) const;
    void Add(uintptr_t Address, uint8_t Size);
  };
  bool Excluded(uintptr_t Address, uint8_t Size) const;
  int Pid();
  uintptr_t mExcludedBegin;
  uintptr_t mExcludedEnd;
  PageSet mReadable;
  PageSet mWritable;
  int mPid = 0; // asked once a page needs the kernel
};

enum class Step : uint8_t {
  Ran,     // done, RIP past it (or at the branch target)
  Outside, // not an instruction of the set, or memory it may not touch: nothing changed
};

// Runs the instruction at the start of Code (the bytes from the context's RIP to the end of its
// code range) on the saved registers and flags, as the processor would.
Step Interpret(greg_t* Registers, std::span<const uint8_t> Code, DataAccess& Memory);

// The address a decoded load or store (Decode's Load and Store) at the start of Code reaches,
// from the context's registers.
uint64_t MemoryAddress(const greg_t* Registers, std::span<const uint8_t> Code,
                       const Instruction& Op);

// What the caller did with a trapped instruction reached by the run.
enum class MachineStep : uint8_t {
  Ran,       // emulated: the run goes on after it
  Stop,      // left to the processor (and so to its trap)
  BootEnded, // the machine ended the boot: nothing more may run
};
using MachineHandler = MachineStep (*)(void* Context, const Instruction& Op, greg_t* Registers);

struct RunAheadOutcome {
  uint32_t Instructions = 0; // run in the handler, trapped ones included
  bool BootEnded = false;
};

// Interprets from the context's RIP while the code stays in Code and in the set, for at most
// Bound instructions; trapped instructions (IN, OUT, PAUSE, ...) and the loads and stores that
// Interpret leaves (the excluded range) go to Machine.
RunAheadOutcome RunAhead(greg_t* Registers, std::span<const AddressRange> Code, DataAccess& Memory,
                         uint32_t Bound, MachineHandler Machine, void* Context);

} // namespace emu::image_mode
