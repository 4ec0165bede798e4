// The trap handler of PE32+ images: a fixed table of registered images that the signal handlers
// read without allocating, the per-thread CPUID and TSC faulting, and the execution of each
// trapped instruction against the emulated machine.
#include "platform/image_mode/image_traps.h"

#include <asm/prctl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/firmware/callback_stack.h"
#include "platform/image_mode/execution_watch.h"
#include "platform/image_mode/instruction.h"
#include "platform/image_mode/interpreter.h"

namespace emu::image_mode {
namespace {

constexpr size_t kSlots = 16;
constexpr size_t kRanges = 8;
constexpr size_t kWatches = 4;
constexpr uint64_t kFlagsIf = 1ULL << 9;
constexpr uint64_t kFlagsResume = 1ULL << 16;
// Instructions the handler runs on after a trap before the code goes back to the processor: a
// few milliseconds of the machine's time in a PM-timer wait.
constexpr uint32_t kRunAheadBound = 200000;
constexpr const char* kNotMachine = "an instruction the machine does not run";
constexpr uintptr_t kLowMemoryEnd = 1ULL << 32; // physical addresses of the board's registers
constexpr uintptr_t kRegisterHoleBase = 0x80000000;

struct Slot {
  std::atomic<bool> Live{false};
  char Name[64] = {};
  uintptr_t Base = 0;
  size_t Size = 0;
  std::array<AddressRange, kRanges> Code{};
  size_t CodeCount = 0;
  std::array<AddressRange, kRanges> Mmio{};
  size_t MmioCount = 0;
  bool MmioKnown = false;
  std::array<int, kWatches> Watches{-1, -1, -1, -1};
  std::array<uintptr_t, kWatches> WatchedAt{};
};

std::array<Slot, kSlots> gSlots;
std::atomic<const HOST_MACHINE*> gMachine{nullptr};
std::atomic<bool (*)()> gBootEnded{nullptr};
std::atomic<bool> gHoleReserved{false}; // the register windows are ours and fault for certain
struct sigaction gPreviousSegv {};
struct sigaction gPreviousTrap {};
struct sigaction gPreviousIllegal {};

thread_local char tFault[192] = {};
thread_local sigjmp_buf* tEscape = nullptr; // an application processor's way out of a fault

bool InRanges(const std::array<AddressRange, kRanges>& Ranges, size_t Count, uintptr_t Address) {
  for (size_t I = 0; I < Count; ++I) {
    if (Address >= Ranges[I].Begin && Address < Ranges[I].End) {
      return true;
    }
  }
  return false;
}

// The image whose code holds Address, and the end of that code range.
const Slot* ImageAt(uintptr_t Address, uintptr_t* CodeEnd) {
  for (const Slot& S : gSlots) {
    if (!S.Live.load(std::memory_order_acquire)) {
      continue;
    }
    for (size_t I = 0; I < S.CodeCount; ++I) {
      if (Address >= S.Code[I].Begin && Address < S.Code[I].End) {
        *CodeEnd = S.Code[I].End;
        return &S;
      }
    }
  }
  return nullptr;
}

// The image whose mapping holds Address, code or not.
const Slot* ImageHolding(uintptr_t Address) {
  for (const Slot& S : gSlots) {
    if (S.Live.load(std::memory_order_acquire) && Address - S.Base < S.Size) {
      return &S;
    }
  }
  return nullptr;
}

// "Name+0x1234: What" (the place alone for an empty What) and, for a fault on data,
// " 0x<address>".
void Describe(const Slot* Image, uintptr_t Rip, const char* What, bool WithAddress,
              uintptr_t Address) {
  const int Used = std::snprintf(tFault, sizeof(tFault), "%s+0x%lx%s%s", Image->Name,
                                 static_cast<unsigned long>(Rip - Image->Base),
                                 What[0] != '\0' ? ": " : "", What);
  if (WithAddress && Used > 0 && static_cast<size_t>(Used) < sizeof(tFault)) {
    std::snprintf(tFault + Used, sizeof(tFault) - static_cast<size_t>(Used), " 0x%lx",
                  static_cast<unsigned long>(Address));
  }
}

// Gives up the image code running on this thread; returns only when there is no way out.
void Abandon() {
  if (CallbackStack::AbandonRun()) {
    return;
  }
  if (tEscape != nullptr) {
    siglongjmp(*tEscape, 1);
  }
}

void Chain(const struct sigaction& Previous, int Signal, siginfo_t* Info, void* Context) {
  if ((Previous.sa_flags & SA_SIGINFO) != 0 && Previous.sa_sigaction != nullptr) {
    Previous.sa_sigaction(Signal, Info, Context);
    return;
  }
  if (Previous.sa_handler != SIG_DFL && Previous.sa_handler != SIG_IGN &&
      Previous.sa_handler != nullptr) {
    Previous.sa_handler(Signal);
    return;
  }
  signal(Signal, SIG_DFL); // the fault repeats as the instruction is retried
}

// CPUID and RDTSC(P) of host code on a thread that makes them fault: run here with the fault
// lifted for the moment.
bool RunHostInstruction(greg_t* Registers) {
  const auto* Code = reinterpret_cast<const uint8_t*>(Registers[REG_RIP]);
  if (Code[0] != 0x0F) {
    return false;
  }
  uint32_t A = 0, B = 0, C = 0, D = 0;
  int Length = 2;
  if (Code[1] == 0xA2) {
    syscall(SYS_arch_prctl, ARCH_SET_CPUID, 1);
    A = static_cast<uint32_t>(Registers[REG_RAX]);
    C = static_cast<uint32_t>(Registers[REG_RCX]);
    __asm__ __volatile__("cpuid" : "+a"(A), "=b"(B), "+c"(C), "=d"(D));
    syscall(SYS_arch_prctl, ARCH_SET_CPUID, 0);
    Registers[REG_RBX] = B;
  } else if (Code[1] == 0x31 || (Code[1] == 0x01 && Code[2] == 0xF9)) {
    prctl(PR_SET_TSC, PR_TSC_ENABLE);
    if (Code[1] == 0x31) {
      __asm__ __volatile__("rdtsc" : "=a"(A), "=d"(D));
      C = static_cast<uint32_t>(Registers[REG_RCX]);
    } else {
      __asm__ __volatile__("rdtscp" : "=a"(A), "=d"(D), "=c"(C));
      Length = 3;
    }
    prctl(PR_SET_TSC, PR_TSC_SIGSEGV);
  } else {
    return false;
  }
  Registers[REG_RAX] = A;
  Registers[REG_RCX] = C;
  Registers[REG_RDX] = D;
  Registers[REG_RIP] += Length;
  return true;
}

bool BootIsOver() {
  bool (*Probe)() = gBootEnded.load(std::memory_order_acquire);
  return Probe != nullptr && Probe();
}

// What PUSHFQ pushes: the image's flags with the emulated interrupt flag.
uint64_t PushedFlags(const greg_t* Registers) {
  const HOST_MACHINE* M = gMachine.load(std::memory_order_acquire);
  const uint64_t Emulated = M != nullptr ? M->ReadEflags(M->Context) : 0;
  return (static_cast<uint64_t>(Registers[REG_EFL]) & ~(kFlagsIf | kFlagsResume)) |
         (Emulated & kFlagsIf); // the processor never pushes the resume flag
}

// Runs one decoded instruction against the machine. False: not something the machine does.
bool Execute(const Instruction& Op, greg_t* Registers, const Slot& Image, uintptr_t Address) {
  const HOST_MACHINE* M = gMachine.load(std::memory_order_acquire);
  auto R = [&](uint8_t Number, uint8_t Width) {
    return ReadRegister(Registers, Number, Width, false);
  };
  auto W = [&](uint8_t Number, uint8_t Width, uint64_t Value) {
    WriteRegister(Registers, Number, Width, false, Value);
  };
  constexpr uint8_t Rax = 0, Rcx = 1, Rdx = 2, Rbx = 3;
  switch (Op.What) {
  case Operation::PortIn: {
    const auto Port = static_cast<uint16_t>(Op.PortInDx ? R(Rdx, 2) : Op.PortImmediate);
    W(Rax, Op.Width, M != nullptr ? M->IoRead(M->Context, Port, Op.Width) : ~0ULL);
    return true;
  }
  case Operation::PortOut:
    if (M != nullptr) {
      const auto Port = static_cast<uint16_t>(Op.PortInDx ? R(Rdx, 2) : Op.PortImmediate);
      M->IoWrite(M->Context, Port, Op.Width, R(Rax, Op.Width));
    }
    return true;
  case Operation::ReadMsr: {
    const uint64_t Value =
        M != nullptr ? M->ReadMsr(M->Context, static_cast<uint32_t>(R(Rcx, 4))) : 0;
    W(Rax, 4, Value & 0xFFFFFFFFULL);
    W(Rdx, 4, Value >> 32);
    return true;
  }
  case Operation::WriteMsr:
    if (M != nullptr) {
      M->WriteMsr(M->Context, static_cast<uint32_t>(R(Rcx, 4)), (R(Rdx, 4) << 32) | R(Rax, 4));
    }
    return true;
  case Operation::Cpuid: {
    UINT32 Values[4] = {0, 0, 0, 0};
    if (M != nullptr) {
      M->Cpuid(M->Context, static_cast<uint32_t>(R(Rax, 4)), static_cast<uint32_t>(R(Rcx, 4)),
               Values);
    }
    W(Rax, 4, Values[0]);
    W(Rbx, 4, Values[1]);
    W(Rcx, 4, Values[2]);
    W(Rdx, 4, Values[3]);
    return true;
  }
  case Operation::ReadTsc: {
    const uint64_t Value = M != nullptr ? M->ReadTsc(M->Context) : 0;
    W(Rax, 4, Value & 0xFFFFFFFFULL);
    W(Rdx, 4, Value >> 32);
    return true;
  }
  case Operation::Wbinvd:
    if (M != nullptr) {
      M->Wbinvd(M->Context);
    }
    return true;
  case Operation::ClearInterrupts:
  case Operation::SetInterrupts:
    if (M != nullptr) {
      M->SetInterruptFlag(M->Context, Op.What == Operation::SetInterrupts ? TRUE : FALSE);
    }
    return true;
  case Operation::ReadControl:
    W(Op.Register, 8, M != nullptr ? M->ReadCr(M->Context, Op.Control) : 0);
    return true;
  case Operation::WriteControl:
    if (M != nullptr) {
      M->WriteCr(M->Context, Op.Control, R(Op.Register, 8));
    }
    return true;
  case Operation::PushFlags:
    Registers[REG_RSP] -= 8;
    *reinterpret_cast<uint64_t*>(Registers[REG_RSP]) = PushedFlags(Registers);
    return true;
  case Operation::Pause:
    if (M != nullptr) {
      M->Pause(M->Context);
    }
    return true;
  case Operation::Load:
  case Operation::Store: {
    const bool Register =
        Image.MmioKnown
            ? InRanges(Image.Mmio, Image.MmioCount, static_cast<uintptr_t>(Registers[REG_RIP]))
            : Address - kRegisterHoleBase < kLowMemoryEnd - kRegisterHoleBase;
    if (!Register) {
      return false;
    }
    if (Op.What == Operation::Load) {
      const uint64_t Value = M != nullptr ? M->MmioRead(M->Context, Address, Op.Width) : ~0ULL;
      WriteRegister(Registers, Op.Register, Op.ResultWidth, Op.HighByte,
                    Value & (Op.Width == 8 ? ~0ULL : (1ULL << (8 * Op.Width)) - 1));
    } else if (M != nullptr) {
      const uint64_t Value =
          Op.FromImmediate
              ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(Op.Immediate)))
              : ReadRegister(Registers, Op.Register, Op.Width, Op.HighByte);
      M->MmioWrite(M->Context, Address, Op.Width,
                   Op.Width == 8 ? Value : Value & ((1ULL << (8 * Op.Width)) - 1));
    }
    return true;
  }
  case Operation::Halt:
    return false; // no interrupt ever wakes it: a fault of its own
  }
  return false;
}

// Decodes and runs the instruction at the context's RIP; false when it is a fault.
bool Emulate(const Slot& Image, uintptr_t CodeEnd, greg_t* Registers, uintptr_t Address,
             bool FromBreakpoint, const char** Why) {
  const auto Rip = static_cast<uintptr_t>(Registers[REG_RIP]);
  const auto Op = Decode({reinterpret_cast<const uint8_t*>(Rip), CodeEnd - Rip});
  if (!Op) {
    *Why = kNotMachine;
    return false;
  }
  const bool Watched = Op->What == Operation::PushFlags || Op->What == Operation::Pause;
  if (Watched != FromBreakpoint) {
    *Why = kNotMachine;
    return false;
  }
  if (Op->What == Operation::Halt) {
    *Why = "HLT with no interrupt to wake it";
    return false;
  }
  try {
    if (!Execute(*Op, Registers, Image, Address)) {
      *Why = Op->What == Operation::Load ? "wild pointer read of" : "wild pointer write to";
      return false;
    }
  } catch (...) {
    // The machine ended the boot (a busy-wait that ran away): the image code is given up.
    *Why = nullptr;
    return false;
  }
  Registers[REG_RIP] = static_cast<greg_t>(Rip) + Op->Length;
  return true;
}

struct RunAheadContext {
  const Slot* Image;
  DataAccess* Memory;
};

// A trapped instruction reached by the run-ahead: run as its trap would, except the two watched
// ones at a site without a breakpoint (they run natively there) and HLT (a fault).
MachineStep RunReached(void* Context, const Instruction& Op, greg_t* Registers) {
  const Slot& Image = *static_cast<RunAheadContext*>(Context)->Image;
  DataAccess& Memory = *static_cast<RunAheadContext*>(Context)->Memory;
  if (Op.What == Operation::Halt) {
    return MachineStep::Stop;
  }
  const auto Rip = static_cast<uintptr_t>(Registers[REG_RIP]);
  uintptr_t Address = 0;
  if (Op.What == Operation::Load || Op.What == Operation::Store) {
    // A register access only where the processor would fault for certain, so that the trap
    // path would have taken it too; anything else the processor runs.
    Address = MemoryAddress(Registers, {reinterpret_cast<const uint8_t*>(Rip), Op.Length}, Op);
    const bool InHole = Address - kRegisterHoleBase < kLowMemoryEnd - kRegisterHoleBase &&
                        kLowMemoryEnd - Address >= Op.Width;
    if (!gHoleReserved.load(std::memory_order_acquire) || !InHole ||
        (Image.MmioKnown && !InRanges(Image.Mmio, Image.MmioCount, Rip))) {
      return MachineStep::Stop;
    }
  }
  if (Op.What == Operation::PushFlags || Op.What == Operation::Pause) {
    if (std::find(Image.WatchedAt.begin(), Image.WatchedAt.end(), Rip) == Image.WatchedAt.end()) {
      return MachineStep::Stop;
    }
  }
  try {
    if (Op.What == Operation::PushFlags) {
      // The stack slot is checked like any other the run-ahead writes.
      const uint64_t Top = static_cast<uint64_t>(Registers[REG_RSP]) - 8;
      if (!Memory.Write(Top, 8, PushedFlags(Registers))) {
        return MachineStep::Stop;
      }
      Registers[REG_RSP] = static_cast<greg_t>(Top);
    } else if (!Execute(Op, Registers, Image, Address)) {
      return MachineStep::Stop;
    }
  } catch (...) {
    return MachineStep::BootEnded;
  }
  return BootIsOver() ? MachineStep::BootEnded : MachineStep::Ran;
}

// After an emulated trap: runs the code that follows in the handler while it stays in the
// interpreter's set. False when the boot ended meanwhile.
bool RunAheadAfter(const Slot& Image, greg_t* Registers) {
  // The register windows go to the machine, unless the reservation failed and memory the host
  // mapped may answer there.
  const bool Reserved = gHoleReserved.load(std::memory_order_acquire);
  DataAccess Memory(Reserved ? kRegisterHoleBase : 0, Reserved ? kLowMemoryEnd : 0);
  RunAheadContext Context{&Image, &Memory};
  const RunAheadOutcome Outcome =
      RunAhead(Registers, std::span<const AddressRange>(Image.Code.data(), Image.CodeCount), Memory,
               kRunAheadBound, RunReached, &Context);
  if (Outcome.Instructions != 0) {
    // The resume flag of a breakpoint hit would let the next watched site pass unseen.
    Registers[REG_EFL] &= ~static_cast<greg_t>(kFlagsResume);
  }
  return !Outcome.BootEnded;
}

void OnFault(int Signal, siginfo_t* Info, void* Context, bool FromBreakpoint) {
  auto* Registers = static_cast<ucontext_t*>(Context)->uc_mcontext.gregs;
  const auto Rip = static_cast<uintptr_t>(Registers[REG_RIP]);
  const auto Address = reinterpret_cast<uintptr_t>(Info->si_addr);
  const struct sigaction& Previous = FromBreakpoint ? gPreviousTrap : gPreviousSegv;
  uintptr_t CodeEnd = 0;
  const Slot* Image = ImageAt(Rip, &CodeEnd);
  if (Image == nullptr) {
    if (!FromBreakpoint && RunHostInstruction(Registers)) {
      return;
    }
    // A jump into an image's data, or out of image code into memory that cannot run: named
    // after the place, or after the caller's.
    if (const Slot* Holder = ImageHolding(Rip); Holder != nullptr && Address == Rip) {
      Describe(Holder, Rip, "a jump into data, which may not run", false, 0);
      Abandon();
    }
    uintptr_t CallerEnd = 0;
    const auto* Stack = reinterpret_cast<const uintptr_t*>(Registers[REG_RSP]);
    const Slot* Caller = !FromBreakpoint && Address == Rip && Stack != nullptr
                             ? ImageAt(Stack[0] - 1, &CallerEnd)
                             : nullptr;
    if (Caller != nullptr && !CallbackStack::ClaimsFault(Address)) {
      Describe(Caller, Stack[0], "the return address of a call to memory that may not run:", true,
               Address);
      Abandon();
    }
    Chain(Previous, Signal, Info, Context);
    return;
  }
  if (BootIsOver()) {
    tFault[0] = '\0';
    Abandon(); // the boot ended under this code: nothing of it may run on
    Chain(Previous, Signal, Info, Context);
    return;
  }
  const char* Why = nullptr;
  if (Emulate(*Image, CodeEnd, Registers, Address, FromBreakpoint, &Why)) {
    if (RunAheadAfter(*Image, Registers)) {
      return;
    }
    tFault[0] = '\0';
    Abandon(); // the machine ended the boot during the run-ahead
    Chain(Previous, Signal, Info, Context);
    return;
  }
  if (Why == kNotMachine && Address != 0 && Address != Rip && !FromBreakpoint) {
    Why = "wild pointer access to"; // a memory fault of an ordinary instruction
  }
  if (Address == Rip && Why != nullptr && !FromBreakpoint) {
    Why = "code that may not run";
  }
  const bool OnData = Address != 0 && Address != Rip && !FromBreakpoint;
  if (Why == nullptr) {
    tFault[0] = '\0';
  } else if (CallbackStack::ClaimsFault(Address)) {
    Describe(Image, Rip, "", false, 0); // the stack's own breach says what happened
  } else {
    Describe(Image, Rip, Why, OnData, Address); // a general-protection fault carries no address
  }
  if (Why != nullptr && CallbackStack::ClaimsFault(Address)) {
    Chain(Previous, Signal, Info, Context); // the stack's guard or withdrawn memory: its own breach
    return;
  }
  Abandon();
  Chain(Previous, Signal, Info, Context);
}

void OnSegv(int Signal, siginfo_t* Info, void* Context) {
  const int Saved = errno;
  OnFault(Signal, Info, Context, false);
  errno = Saved;
}

void OnTrap(int Signal, siginfo_t* Info, void* Context) {
  const int Saved = errno;
  OnFault(Signal, Info, Context, true);
  errno = Saved;
}

// An undefined instruction in image code (UD2, a compiler's trap): a fault like any other.
void OnIllegal(int Signal, siginfo_t* Info, void* Context) {
  const int Saved = errno;
  auto* Registers = static_cast<ucontext_t*>(Context)->uc_mcontext.gregs;
  const auto Rip = static_cast<uintptr_t>(Registers[REG_RIP]);
  uintptr_t CodeEnd = 0;
  if (const Slot* Image = ImageAt(Rip, &CodeEnd); Image != nullptr) {
    if (BootIsOver()) {
      tFault[0] = '\0';
    } else {
      Describe(Image, Rip, "an undefined instruction", false, 0);
    }
    Abandon();
  }
  Chain(gPreviousIllegal, Signal, Info, Context);
  errno = Saved;
}

void InstallHandlers() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    struct sigaction Action {};
    Action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&Action.sa_mask);
    Action.sa_sigaction = OnSegv;
    sigaction(SIGSEGV, &Action, &gPreviousSegv);
    Action.sa_sigaction = OnTrap;
    sigaction(SIGTRAP, &Action, &gPreviousTrap);
    Action.sa_sigaction = OnIllegal;
    sigaction(SIGILL, &Action, &gPreviousIllegal);
    // The board's register windows (the top 2 GiB below 4 GiB) fault, so that no host memory
    // answers for them; the low 2 GiB stay free for the platform's own 32-bit areas (ACPI).
    void* Hole =
        mmap(reinterpret_cast<void*>(kRegisterHoleBase), kLowMemoryEnd - kRegisterHoleBase,
             PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    // Taken already: accesses there still fault unless the host mapped memory. (A kernel that
    // does not know the flag may place the mapping elsewhere.)
    gHoleReserved.store(Hole == reinterpret_cast<void*>(kRegisterHoleBase),
                        std::memory_order_release);
  });
}

// CPUID and RDTSC fault on this thread from now on, for it and the threads it starts.
void TrapOnThisThread(std::vector<std::string>& Problems) {
  thread_local bool Done = false;
  if (Done) {
    return;
  }
  Done = true;
  if (syscall(SYS_arch_prctl, ARCH_SET_CPUID, 0) != 0) {
    static std::once_flag Told;
    std::call_once(Told, [] {
      std::fprintf(stderr, "image mode: this processor cannot make CPUID fault (no cpuid_fault); "
                           "PE32+ images read the host's CPUID\n");
    });
    Problems.push_back("CPUID cannot be trapped on this processor: images read the host's");
  }
  if (prctl(PR_SET_TSC, PR_TSC_SIGSEGV) != 0) {
    Problems.push_back("RDTSC cannot be trapped: images read the host's time-stamp counter");
  }
}

// The instructions that do not fault, at the sites where the hardware layer has them.
void WatchQuietInstructions(Slot& S, std::vector<std::string>& Problems) {
  size_t Used = 0;
  for (size_t R = 0; R < S.CodeCount; ++R) {
    const auto* Bytes = reinterpret_cast<const uint8_t*>(S.Code[R].Begin);
    const size_t Size = S.Code[R].End - S.Code[R].Begin;
    for (size_t I = 0; I + 3 <= Size; ++I) {
      if (!IsWatchedSite({Bytes + I, Size - I})) {
        continue;
      }
      const bool Flags = Bytes[I] == 0x9C;
      const int Handle = Used < kWatches ? WatchExecution(S.Code[R].Begin + I) : -ENOSPC;
      if (Handle < 0) {
        char Text[160];
        std::snprintf(Text, sizeof(Text), "%s+0x%lx: %s cannot be watched (%s)", S.Name,
                      static_cast<unsigned long>(S.Code[R].Begin + I - S.Base),
                      Flags ? "pushfq" : "pause",
                      Handle == -ENOSPC ? "no debug register left" : std::strerror(-Handle));
        Problems.emplace_back(Text);
        continue;
      }
      S.WatchedAt[Used] = S.Code[R].Begin + I;
      S.Watches[Used++] = Handle;
    }
  }
}

} // namespace

TrapSetup RegisterImage(const TrappedImage& Image, const HOST_MACHINE* Machine,
                        bool (*BootEnded)()) {
  TrapSetup Setup;
  InstallHandlers();
  if (Image.TrapQueries) {
    TrapOnThisThread(Setup.Problems);
  }
  gMachine.store(Machine, std::memory_order_release);
  gBootEnded.store(BootEnded, std::memory_order_release);
  for (size_t Index = 0; Index < kSlots; ++Index) {
    Slot& S = gSlots[Index];
    if (S.Live.load(std::memory_order_acquire)) {
      continue;
    }
    std::snprintf(S.Name, sizeof(S.Name), "%s", Image.Name.c_str());
    S.Base = Image.Base;
    S.Size = Image.Size;
    S.CodeCount = std::min(Image.Code.size(), kRanges);
    std::copy_n(Image.Code.begin(), S.CodeCount, S.Code.begin());
    S.MmioCount = std::min(Image.MmioCode.size(), kRanges);
    std::copy_n(Image.MmioCode.begin(), S.MmioCount, S.Mmio.begin());
    S.MmioKnown = Image.MmioKnown;
    S.Watches.fill(-1);
    S.WatchedAt.fill(0);
    WatchQuietInstructions(S, Setup.Problems);
    S.Live.store(true, std::memory_order_release);
    Setup.Slot = static_cast<int>(Index);
    return Setup;
  }
  Setup.Problems.push_back("no room to trap another image's instructions");
  return Setup;
}

void UnregisterImage(int Index) {
  if (Index < 0 || static_cast<size_t>(Index) >= kSlots) {
    return;
  }
  Slot& S = gSlots[static_cast<size_t>(Index)];
  S.Live.store(false, std::memory_order_release);
  for (int& Handle : S.Watches) {
    EndWatch(Handle);
    Handle = -1;
  }
}

void GiveUpImageCodeAfterBoot(const void* SignalContext) {
  const auto Rip = static_cast<uintptr_t>(
      static_cast<const ucontext_t*>(SignalContext)->uc_mcontext.gregs[REG_RIP]);
  uintptr_t CodeEnd = 0;
  if (ImageAt(Rip, &CodeEnd) != nullptr && BootIsOver()) {
    tFault[0] = '\0';
    Abandon();
  }
}

std::string TakeFault() {
  std::string Text = tFault;
  tFault[0] = '\0';
  return Text;
}

bool RunCatchingFaults(const std::function<void()>& Procedure) {
  sigjmp_buf Escape;
  sigjmp_buf* const Outer = tEscape;
  if (sigsetjmp(Escape, 1) != 0) {
    tEscape = Outer;
    return true;
  }
  tEscape = &Escape;
  Procedure();
  tEscape = Outer;
  return false;
}

} // namespace emu::image_mode
