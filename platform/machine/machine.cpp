// Dispatch of the machine's accesses to its devices and processors, and the HOST_MACHINE table.
#include "platform/machine/machine.h"

#include <algorithm>
#include <stdexcept>

#include "platform/machine/processor_mtrr.h"
#include "platform/machine/text.h"

namespace emu {
namespace {

// Gives drivers a table of plain functions whose context pointer leads back to the Machine, which
// charges virtual time, finds the claiming device or current processor and carries out the access.
// Bus accesses are recorded with their time and processor. The processor index is per thread and
// starts at 0, so another processor's thread has to set it before making accesses. Devices, clock
// and logs are shared under one recursive lock. Reads and pauses add to a polling total that
// writes reset, which is how an endless busy-wait is noticed.
thread_local size_t tCurrentProcessor = 0;

Machine& Self(VOID* Context) {
  return *static_cast<Machine*>(Context);
}

// Port instructions move 1, 2 or 4 bytes; only MMIO also allows 8.
bool PortWidthValid(uint8_t Width) {
  return Width == 1 || Width == 2 || Width == 4;
}
bool MmioWidthValid(uint8_t Width) {
  return Width == 1 || Width == 2 || Width == 4 || Width == 8;
}

const char* AccessName(BusAccess::Kind What) {
  switch (What) {
  case BusAccess::PortRead:
    return "IoRead";
  case BusAccess::PortWrite:
    return "IoWrite";
  case BusAccess::MmioRead:
    return "MmioRead";
  case BusAccess::MmioWrite:
    return "MmioWrite";
  }
  return "?";
}

} // namespace

Machine::Machine(MachineOptions Options) : mOptions(Options) {
  // At least one processor is made even for a count of 0, since index 0 is the default on every
  // thread.
  for (size_t Index = 0; Index < std::max<size_t>(1, mOptions.ProcessorCount); ++Index) {
    mProcessors.push_back(std::make_unique<Processor>());
  }
  // The table holds this object's address, which stays right because Machine cannot be copied. The
  // lambdas capture nothing, so they convert to plain function pointers and reach the machine
  // through C.
  mHost.Context = this;
  mHost.IoRead = [](VOID* C, UINT16 Port, UINT8 Width) -> UINT64 {
    return Self(C).IoRead(Port, Width);
  };
  mHost.IoWrite = [](VOID* C, UINT16 Port, UINT8 Width, UINT64 Value) {
    Self(C).IoWrite(Port, Width, Value);
  };
  mHost.MmioRead = [](VOID* C, UINTN Address, UINT8 Width) -> UINT64 {
    return Self(C).MmioRead(Address, Width);
  };
  mHost.MmioWrite = [](VOID* C, UINTN Address, UINT8 Width, UINT64 Value) {
    Self(C).MmioWrite(Address, Width, Value);
  };
  mHost.Cpuid = [](VOID* C, UINT32 Leaf, UINT32 SubLeaf, UINT32 Registers[4]) {
    // Spend takes the same lock again, which works only because mBus is recursive.
    std::scoped_lock Lock(Self(C).mBus);
    Self(C).Spend(Self(C).Costs().CpuidNs);
    CpuidRegisters Values = Self(C).CurrentProcessor().Cpuid(Leaf, SubLeaf);
    for (size_t Index = 0; Index < 4; ++Index) {
      Registers[Index] = Values[Index];
    }
  };
  mHost.ReadMsr = [](VOID* C, UINT32 Index) -> UINT64 {
    Machine& M = Self(C);
    std::scoped_lock Lock(M.mBus); // application processors run on threads of their own
    M.Spend(M.Costs().MsrNs);
    // The MTRR rule is checked first: a faulting read is logged and returns 0 without reaching the
    // processor. A missing MSR is only logged, and the read still goes on.
    if (MtrrAccessRule Rule = MtrrReadRule(M.CurrentProcessor(), Index); Rule.Faults) {
      M.Breach("ReadMsr", Rule.Breach);
      return 0;
    }
    if (!M.CurrentProcessor().HasMsr(Index)) {
      M.Breach("ReadMsr", Text("MSR 0x%X is not implemented; it reads 0", Index));
    }
    return M.CurrentProcessor().ReadMsr(Index);
  };
  mHost.WriteMsr = [](VOID* C, UINT32 Index, UINT64 Value) {
    Machine& M = Self(C);
    std::scoped_lock Lock(M.mBus);
    M.Spend(M.Costs().MsrNs);
    MtrrAccessRule Rule = MtrrWriteRule(M.CurrentProcessor(), Index);
    // A breach and a fault are separate results: a write can be logged as a breach and still take
    // effect, while a faulting one stops before the register changes and before Progress.
    if (!Rule.Breach.empty()) {
      M.Breach("WriteMsr", Rule.Breach);
    }
    if (Rule.Faults) {
      return; // the write faults and changes nothing
    }
    if (!M.CurrentProcessor().HasMsr(Index)) {
      M.Breach("WriteMsr", Text("MSR 0x%X is not implemented", Index));
    }
    M.CurrentProcessor().WriteMsr(Index, Value, M.Clock().Nanoseconds());
    M.Progress();
  };
  mHost.ReadCr = [](VOID* C, UINT8 Number) -> UINTN {
    // ControlRegister logs an unsupported number and gives null, so the read returns 0 and the
    // matching write is dropped.
    uint64_t* Register = Self(C).ControlRegister(Number);
    return Register == nullptr ? 0 : *Register;
  };
  mHost.WriteCr = [](VOID* C, UINT8 Number, UINTN Value) {
    if (uint64_t* Register = Self(C).ControlRegister(Number)) {
      *Register = Value;
    }
  };
  mHost.Wbinvd = [](VOID* C) {
    std::scoped_lock Lock(Self(C).mBus);
    Self(C).Spend(Self(C).Costs().WbinvdNs);
    ++Self(C).CurrentProcessor().CacheFlushes;
  };
  mHost.ReadTsc = [](VOID* C) -> UINT64 { return Self(C).ReadTsc(); };
  mHost.ReadEflags = [](VOID* C) -> UINTN {
    // Bit 1 of EFLAGS always reads as one and bit 9 is the interrupt flag, giving 0x202 with
    // interrupts enabled and 0x2 without.
    return 0x2 | (Self(C).CurrentProcessor().InterruptsEnabled ? 0x200 : 0);
  };
  mHost.SetInterruptFlag = [](VOID* C, BOOLEAN Enabled) {
    Self(C).CurrentProcessor().InterruptsEnabled = Enabled != FALSE;
  };
  mHost.Pause = [](VOID* C) { Self(C).Pause(); };
}

void Machine::SetProcessorCount(size_t Count) {
  std::scoped_lock Lock(mBus);
  mProcessors.resize(std::max<size_t>(1, Count));
  // resize leaves new slots null, so they are filled here. Processors that stay keep their state
  // and address, because the vector holds pointers to them.
  for (auto& Slot : mProcessors) {
    if (!Slot) {
      Slot = std::make_unique<Processor>();
    }
  }
}

void Machine::Attach(VirtualClock& Clock, Trace* Log) {
  std::scoped_lock Lock(mBus);
  // Only the pointers are kept, so the clock and log have to outlive their use here. Time already
  // spent on the previous clock is not carried over.
  mClock = &Clock;
  mLog = Log;
}

void Machine::AttachPorts(uint16_t First, uint32_t Count, std::unique_ptr<PortDevice> Device) {
  // The end is exclusive: port 0xFFFF with count 1 fits, with count 2 it is refused.
  if (Count == 0 || First + Count > 0x10000) {
    throw std::invalid_argument(Text("port range 0x%X+%u is invalid", First, Count));
  }
  for (const auto& Range : mPorts) {
    // Half-open ranges overlap when each starts before the other ends; 0x1800+4 and 0x1804+4 are
    // neighbours and both are accepted.
    if (First < Range.First + Range.Count && Range.First < First + Count) {
      throw std::invalid_argument(
          Text("ports 0x%X+%u overlap 0x%X+%u", First, Count, Range.First, Range.Count));
    }
  }
  mPorts.push_back({First, Count, std::move(Device)});
}

void Machine::AttachMmio(uint64_t Base, uint64_t Size, std::unique_ptr<MmioDevice> Device) {
  // A sum below Base means the range wrapped past the top of the address space.
  if (Size == 0 || Base + Size < Base) {
    throw std::invalid_argument(Text("MMIO range 0x%lX+0x%lX is invalid", Base, Size));
  }
  for (const auto& Range : mMmio) {
    if (Base < Range.Base + Range.Size && Range.Base < Base + Size) {
      throw std::invalid_argument(
          Text("MMIO 0x%lX+0x%lX overlaps 0x%lX+0x%lX", Base, Size, Range.Base, Range.Size));
    }
  }
  mMmio.push_back({Base, Size, std::move(Device)});
}

uint64_t Machine::IoRead(uint16_t Port, uint8_t Width) {
  std::scoped_lock Lock(mBus);
  // Time is charged before the device is asked, so a timer device sees the clock with this access
  // included.
  Poll(mOptions.Costs.PortReadNs);
  // An unclaimed port or an invalid width reads as all ones, for example 0xFF for one byte.
  uint64_t Value = AllOnes(Width);
  const PortRange* Range = PortWidthValid(Width) ? FindPort(Port) : nullptr;
  if (Range != nullptr) {
    Value = Range->Device->Read(Port - Range->First, Width) & AllOnes(Width);
  }
  if (mOptions.TraceReads) {
    Record(BusAccess::PortRead, Port, Width, Value);
  }
  return Value;
}

void Machine::IoWrite(uint16_t Port, uint8_t Width, uint64_t Value) {
  std::scoped_lock Lock(mBus);
  Spend(mOptions.Costs.PortWriteNs);
  Progress();
  Value &= AllOnes(Width);
  // The write is logged before the device handles it, so anything the device causes comes later in
  // the record. Unclaimed and badly sized writes are logged too.
  Record(BusAccess::PortWrite, Port, Width, Value);
  const PortRange* Range = PortWidthValid(Width) ? FindPort(Port) : nullptr;
  if (Range != nullptr) {
    Range->Device->Write(Port - Range->First, Width, Value);
  }
}

uint64_t Machine::MmioRead(uint64_t Address, uint8_t Width) {
  std::scoped_lock Lock(mBus);
  Poll(mOptions.Costs.MmioReadNs);
  uint64_t Value = AllOnes(Width);
  // Only the first byte's address selects the device; Width plays no part in the range check.
  const MmioRange* Range = MmioWidthValid(Width) ? FindMmio(Address) : nullptr;
  if (Range != nullptr) {
    Value = Range->Device->Read(Address - Range->Base, Width) & AllOnes(Width);
  }
  if (mOptions.TraceReads) {
    Record(BusAccess::MmioRead, Address, Width, Value);
  }
  return Value;
}

void Machine::MmioWrite(uint64_t Address, uint8_t Width, uint64_t Value) {
  std::scoped_lock Lock(mBus);
  Spend(mOptions.Costs.MmioWriteNs);
  // A write counts as progress even when no device claims the address.
  Progress();
  Value &= AllOnes(Width);
  Record(BusAccess::MmioWrite, Address, Width, Value);
  const MmioRange* Range = MmioWidthValid(Width) ? FindMmio(Address) : nullptr;
  if (Range != nullptr) {
    Range->Device->Write(Address - Range->Base, Width, Value);
  }
}

const Machine::PortRange* Machine::FindPort(uint16_t Port) const {
  for (const auto& Range : mPorts) {
    if (Port >= Range.First && Port < Range.First + Range.Count) {
      return &Range;
    }
  }
  return nullptr;
}

const Machine::MmioRange* Machine::FindMmio(uint64_t Address) const {
  for (const auto& Range : mMmio) {
    // One unsigned comparison checks both ends: an address below Base wraps to a huge number and
    // fails.
    if (Address - Range.Base < Range.Size) {
      return &Range;
    }
  }
  return nullptr;
}

void Machine::Pause() {
  std::scoped_lock Lock(mBus);
  Poll(mOptions.Costs.PauseNs);
}

uint64_t Machine::ReadTsc() {
  std::scoped_lock Lock(mBus);
  Poll(mOptions.Costs.TscReadNs);
  // The product needs 128 bits, as at 2 GHz it would overflow 64 bits after about 9.2 virtual
  // seconds. 1000 ns gives 2000 ticks.
  return static_cast<uint64_t>(static_cast<unsigned __int128>(mClock->Nanoseconds()) *
                               mOptions.TscHz / 1'000'000'000);
}

void Machine::Spend(uint64_t Nanoseconds) {
  std::scoped_lock Lock(mBus);
  mClock->Advance(Nanoseconds);
}

void Machine::Poll(uint64_t Nanoseconds) {
  Spend(Nanoseconds);
  mPollingNs += Nanoseconds;
  // The limit has to be exceeded, not just reached: with 1000 ns and pauses of 40 ns, the 26th
  // pause trips it. Without a callback there is no limit. The total is shared by all processors.
  if (mOnRunaway && mPollingNs > mRunawayLimitNs) {
    // Reset before the callback, which may unwind and never return here; the next wait then starts
    // from zero. The callback runs with mBus held.
    mPollingNs = 0;
    Breach("Machine", Text("busy-wait: %lu ns of reads and pauses with no write", mRunawayLimitNs));
    mOnRunaway();
  }
}

void Machine::SetRunawayLimit(uint64_t LimitNs, std::function<void()> OnRunaway) {
  std::scoped_lock Lock(mBus);
  // Polling time already counted is kept and measured against the new limit.
  mRunawayLimitNs = LimitNs;
  mOnRunaway = std::move(OnRunaway);
}

uint64_t* Machine::ControlRegister(uint8_t Number) {
  Processor& P = CurrentProcessor();
  switch (Number) {
  case 0:
    return &P.Cr0;
  case 3:
    return &P.Cr3;
  case 4:
    return &P.Cr4;
  default:
    Breach("ControlRegister", Text("CR%u is not reachable", Number));
    return nullptr;
  }
}

void Machine::Breach(const char* Service, const std::string& Detail) {
  std::scoped_lock Lock(mBus);
  // Without an attached log the breach is dropped.
  if (mLog != nullptr) {
    mLog->Add(TraceKind::Breach, Service, Detail);
  }
}

size_t Machine::CurrentProcessorIndex() {
  return tCurrentProcessor;
}
void Machine::SetCurrentProcessorIndex(size_t Index) {
  // The index is not checked here; one that is out of range throws from ProcessorAt when the
  // processor is next used.
  tCurrentProcessor = Index;
}

void Machine::Record(BusAccess::Kind What, uint64_t Address, uint8_t Width, uint64_t Value) {
  // The access list grows even with no log attached; only the trace entry below needs one.
  mAccesses.push_back({What, Address, Width, Value, mClock->Nanoseconds(), tCurrentProcessor});
  if (mLog == nullptr) {
    return;
  }
  TraceRecord Entry;
  Entry.Kind = TraceKind::Effect;
  Entry.Service = AccessName(What);
  bool Port = What == BusAccess::PortRead || What == BusAccess::PortWrite;
  // The value is padded to two hex digits per byte, so 5 written with width 2 shows as 0x0005.
  Entry.Detail = Text("%s 0x%lX = 0x%0*lX", Port ? "port" : "address", Address, Width * 2, Value);
  Entry.Handle = Address; // the port or physical address
  Entry.Size = Width;
  Entry.Value = Value;
  mLog->Add(std::move(Entry));
}

} // namespace emu
