// The run-ahead interpreter. Arithmetic is done by the host processor itself on the operand
// values, with the image's arithmetic flags loaded before and read back after, so every flag
// (the undefined ones of shifts and bit tests included) is what native execution would leave.
#include "platform/image_mode/interpreter.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cstring>
#include <type_traits>

#include "platform/image_mode/code_cursor.h"

namespace emu::image_mode {
namespace {

// Indexed by the register number in the instruction encoding. The signal context keeps its
// registers in another order, so the number cannot index it directly.
constexpr int kContextRegister[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP,
                                      REG_RSI, REG_RDI, REG_R8,  REG_R9,  REG_R10, REG_R11,
                                      REG_R12, REG_R13, REG_R14, REG_R15};
constexpr uint64_t kArithmeticFlags = 0x8D5; // CF PF AF ZF SF OF
// Bit 1 of the flags register always reads as one. It is the only bit besides the arithmetic flags
// handed to popfq, so the image's trap and direction flags never become active in this code.
constexpr uint64_t kFlagsReserved = 0x2;
constexpr uint8_t kRsp = 4;
constexpr uintptr_t kPageShift = 12;

greg_t AsRegister(uint64_t Value) {
  return static_cast<greg_t>(Value);
}

// Width 8 is apart because shifting a 64-bit one by 64 is undefined. Width 2 gives (1 << 16) - 1,
// or 0xFFFF.
uint64_t WidthMask(uint8_t Width) {
  return Width == 8 ? ~0ULL : (1ULL << (8 * Width)) - 1;
}

// Moves the sign bit up to bit 63 and shifts back arithmetically: 0xF0 from width 1 is shifted by
// 56 and comes back as 0xFFFFFFFFFFFFFFF0. FromWidth must be 1 to 8, since 0 would shift by 64.
uint64_t SignExtend(uint64_t Value, uint8_t FromWidth) {
  const unsigned Shift = 64 - 8 * FromWidth;
  return static_cast<uint64_t>(static_cast<int64_t>(Value << Shift) >> Shift);
}

// The first eight stand in the order of the processor's encoding, and Interpret casts opcode bits
// and the ModRM reg field straight to them. Reordering them would run the wrong operation; those
// from Test on are named explicitly.
enum class Alu : uint8_t { Add, Or, Adc, Sbb, And, Sub, Xor, Cmp, Test, Bt, Inc, Dec, Neg };
enum class Rotate : uint8_t { Rol, Ror, Shl, Shr, Sar };

// The host processor's own instruction with the image's flags in and out. The stack pointer is
// moved past the red zone first, since pushfq/popfq write below it.
#define DXE_HOST_BINARY(Text)                                                                      \
  __asm__ __volatile__("lea -128(%%rsp), %%rsp\n\tpushq %[f]\n\tpopfq\n\t" Text                    \
                       " %[s], %[d]\n\tpushfq\n\tpopq %[f]\n\tlea 128(%%rsp), %%rsp"               \
                       : [d] "+r"(D), [f] "+r"(F)                                                  \
                       : [s] "r"(S)                                                                \
                       : "cc")
// Operands are forced into registers because the stack pointer moves inside the block: one
// addressed relative to it would be read from the wrong place.
#define DXE_HOST_UNARY(Text)                                                                       \
  __asm__ __volatile__("lea -128(%%rsp), %%rsp\n\tpushq %[f]\n\tpopfq\n\t" Text                    \
                       " %[d]\n\tpushfq\n\tpopq %[f]\n\tlea 128(%%rsp), %%rsp"                     \
                       : [d] "+r"(D), [f] "+r"(F)                                                  \
                       :                                                                           \
                       : "cc")
// The count must be in CL, the only register the shift instructions take it from. The processor
// masks it, and a count of zero leaves the flags as they were loaded.
#define DXE_HOST_SHIFT(Text)                                                                       \
  __asm__ __volatile__("lea -128(%%rsp), %%rsp\n\tpushq %[f]\n\tpopfq\n\t" Text                    \
                       " %%cl, %[d]\n\tpushfq\n\tpopq %[f]\n\tlea 128(%%rsp), %%rsp"               \
                       : [d] "+r"(D), [f] "+r"(F)                                                  \
                       : "c"(Count)                                                                \
                       : "cc")

// The macros use D, S and F by name, and the type T makes the compiler name a register of that
// size, which sets the instruction's width. D receives the result and F the processor's flags;
// cmp, test and bt leave D as it was.
template <typename T>
uint64_t HostAlu(Alu Op, T& D, T S, uint64_t F) {
  switch (Op) {
  case Alu::Add:
    DXE_HOST_BINARY("add");
    break;
  case Alu::Or:
    DXE_HOST_BINARY("or");
    break;
  case Alu::Adc:
    DXE_HOST_BINARY("adc");
    break;
  case Alu::Sbb:
    DXE_HOST_BINARY("sbb");
    break;
  case Alu::And:
    DXE_HOST_BINARY("and");
    break;
  case Alu::Sub:
    DXE_HOST_BINARY("sub");
    break;
  case Alu::Xor:
    DXE_HOST_BINARY("xor");
    break;
  case Alu::Cmp:
    DXE_HOST_BINARY("cmp");
    break;
  case Alu::Test:
    DXE_HOST_BINARY("test");
    break;
  case Alu::Bt:
    // There is no byte form of bt, so the text must not even be instantiated for uint8_t. At that
    // width the flags come back unchanged.
    if constexpr (sizeof(T) > 1) {
      DXE_HOST_BINARY("bt");
    }
    break;
  case Alu::Inc:
    DXE_HOST_UNARY("inc");
    break;
  case Alu::Dec:
    DXE_HOST_UNARY("dec");
    break;
  case Alu::Neg:
    DXE_HOST_UNARY("neg");
    break;
  }
  return F;
}

template <typename T>
uint64_t HostShift(Rotate Op, T& D, uint8_t Count, uint64_t F) {
  switch (Op) {
  case Rotate::Rol:
    DXE_HOST_SHIFT("rol");
    break;
  case Rotate::Ror:
    DXE_HOST_SHIFT("ror");
    break;
  case Rotate::Shl:
    DXE_HOST_SHIFT("shl");
    break;
  case Rotate::Shr:
    DXE_HOST_SHIFT("shr");
    break;
  case Rotate::Sar:
    DXE_HOST_SHIFT("sar");
    break;
  }
  return F;
}

#undef DXE_HOST_BINARY
#undef DXE_HOST_UNARY
#undef DXE_HOST_SHIFT

// Runs Op at Width on Value (the destination) and Source; returns the new flags word.
template <typename Run>
uint64_t AtWidth(uint8_t Width, uint64_t* Value, Run&& Body) {
  // The type of V selects the size at which Body is instantiated. The result goes back
  // zero-extended, so the old bits above Width are gone from Value; WriteRegister merges a narrow
  // result into the full register.
  switch (Width) {
  case 1: {
    auto V = static_cast<uint8_t>(*Value);
    const uint64_t F = Body(V);
    *Value = V;
    return F;
  }
  case 2: {
    auto V = static_cast<uint16_t>(*Value);
    const uint64_t F = Body(V);
    *Value = V;
    return F;
  }
  case 4: {
    auto V = static_cast<uint32_t>(*Value);
    const uint64_t F = Body(V);
    *Value = V;
    return F;
  }
  default: {
    uint64_t V = *Value;
    const uint64_t F = Body(V);
    *Value = V;
    return F;
  }
  }
}

uint64_t RunAlu(Alu Op, uint8_t Width, uint64_t* Value, uint64_t Source, uint64_t Flags) {
  // Only the arithmetic flags go to the host and only they are taken from its answer. The image's
  // other flags are carried over from Flags.
  const uint64_t In = kFlagsReserved | (Flags & kArithmeticFlags);
  const uint64_t Out = AtWidth(Width, Value, [&](auto& V) {
    // Source is cut to the operand's width here, so callers may pass an immediate already
    // sign-extended to 64 bits.
    return HostAlu(Op, V, static_cast<std::remove_reference_t<decltype(V)>>(Source), In);
  });
  return (Flags & ~kArithmeticFlags) | (Out & kArithmeticFlags);
}

uint64_t RunShift(Rotate Op, uint8_t Width, uint64_t* Value, uint8_t Count, uint64_t Flags) {
  const uint64_t In = kFlagsReserved | (Flags & kArithmeticFlags);
  const uint64_t Out = AtWidth(Width, Value, [&](auto& V) { return HostShift(Op, V, Count, In); });
  return (Flags & ~kArithmeticFlags) | (Out & kArithmeticFlags);
}

// Code is the low four bits of a Jcc, SETcc or CMOVcc opcode. The upper three choose the test and
// the lowest inverts it: 0x75 gives code 5, 5 >> 1 is 2, so the test is Zf, and the odd code makes
// it hold when Zf is clear.
bool Condition(uint8_t Code, uint64_t Flags) {
  const bool Cf = (Flags & 0x1) != 0;
  const bool Pf = (Flags & 0x4) != 0;
  const bool Zf = (Flags & 0x40) != 0;
  const bool Sf = (Flags & 0x80) != 0;
  const bool Of = (Flags & 0x800) != 0;
  bool Holds = false;
  switch (Code >> 1) {
  case 0:
    Holds = Of;
    break;
  case 1:
    Holds = Cf;
    break;
  case 2:
    Holds = Zf;
    break;
  case 3:
    Holds = Cf || Zf;
    break;
  case 4:
    Holds = Sf;
    break;
  case 5:
    Holds = Pf;
    break;
  case 6:
    // Sign and overflow differ exactly when a signed comparison came out less; the default case
    // adds equality for less or equal.
    Holds = Sf != Of;
    break;
  default:
    Holds = Zf || Sf != Of;
    break;
  }
  return (Code & 1) != 0 ? !Holds : Holds;
}

// The r/m side of a ModRM byte: a register, or a memory operand with its address (for a
// RIP-relative one, the displacement until the instruction's length is known).
struct RmOperand {
  bool IsRegister = false;
  uint8_t Number = 0;
  bool RipRelative = false;
  uint64_t Address = 0;
};

// Decodes the operand and computes its address from the registers as they stand, so it must run
// before the instruction changes any of them. Rm has to be freshly initialized, because only the
// fields that apply are set. False means the bytes ran out.
bool ReadModRm(CodeCursor& In, uint8_t Rex, const greg_t* Registers, uint8_t* Reg, RmOperand* Rm) {
  uint8_t ModRm = 0;
  if (!In.Next(&ModRm)) {
    return false;
  }
  const uint8_t Mod = ModRm >> 6;
  *Reg = static_cast<uint8_t>(((ModRm >> 3) & 7) | ((Rex & 4) != 0 ? 8 : 0));
  const uint8_t Low = ModRm & 7;
  const uint8_t RexB = (Rex & 1) != 0 ? 8 : 0;
  if (Mod == 3) {
    Rm->IsRegister = true;
    Rm->Number = static_cast<uint8_t>(Low | RexB);
    return true;
  }
  uint64_t Address = 0;
  uint8_t Displacement = Mod == 1 ? 1 : Mod == 2 ? 4 : 0;
  if (Low == 4) {
    uint8_t Sib = 0;
    if (!In.Next(&Sib)) {
      return false;
    }
    const uint8_t Index = static_cast<uint8_t>(((Sib >> 3) & 7) | ((Rex & 2) != 0 ? 8 : 0));
    const uint8_t Base = static_cast<uint8_t>((Sib & 7) | RexB);
    // Index 4 means no index, but the test comes after REX.X is merged in, so 12 (R12) remains a
    // usable index.
    if (Index != kRsp) {
      // The top two bits of Sib are the scale as a shift: 2 multiplies the index by 4.
      Address += ReadRegister(Registers, Index, 8, false) << (Sib >> 6);
    }
    // The test looks at the three raw bits without REX.B, so with Mod 0 the encoding of R13 as
    // base also means no base.
    if (Mod == 0 && (Sib & 7) == 5) {
      Displacement = 4; // no base
    } else {
      Address += ReadRegister(Registers, Base, 8, false);
    }
  } else if (Mod == 0 && Low == 5) {
    // REX.B is ignored for this form. Address will hold only the displacement until Resolve or
    // MemoryAddress adds the end of the instruction.
    Rm->RipRelative = true;
    Displacement = 4;
  } else {
    Address += ReadRegister(Registers, static_cast<uint8_t>(Low | RexB), 8, false);
  }
  uint64_t Raw = 0;
  if (Displacement != 0 && !In.Immediate(Displacement, &Raw)) {
    return false;
  }
  // Without a displacement Raw is 0 and the width is passed as 8, which avoids a shift by 64. A
  // one-byte 0xF8 is -8, so a base of 0x1000 gives 0xFF8.
  Rm->Address = Address + SignExtend(Raw, Displacement == 0 ? 8 : Displacement);
  return true;
}

// One instruction's view of the machine state: reads go to the context, writes are held until
// the instruction is known to complete, so an instruction left to the processor changes nothing.
class Operands {
public:
  Operands(greg_t* Registers, DataAccess& Memory, uint8_t Rex)
      : mRegisters(Registers), mMemory(Memory), mRex(Rex) {}

  bool HighByte(uint8_t Number, uint8_t Width) const {
    // Any REX prefix turns numbers 4 to 7 into the low bytes of RSP, RBP, RSI and RDI, so the raw
    // prefix is tested and not its bits.
    return Width == 1 && mRex == 0 && Number >= 4 && Number < 8;
  }
  uint64_t Reg(uint8_t Number, uint8_t Width) const {
    return ReadRegister(mRegisters, Number, Width, HighByte(Number, Width));
  }
  void SetReg(uint8_t Number, uint8_t Width, uint64_t Value) {
    WriteRegister(mRegisters, Number, Width, HighByte(Number, Width), Value);
  }
  bool Read(const RmOperand& Rm, uint8_t Width, uint64_t* Value) {
    if (Rm.IsRegister) {
      *Value = Reg(Rm.Number, Width);
      return true;
    }
    return mMemory.Read(Rm.Address, Width, Value);
  }
  // Takes effect at once for registers and memory alike, so Interpret calls it after the decoding
  // and reads that can fail. False comes only from memory, and the instruction is then given up.
  bool Write(const RmOperand& Rm, uint8_t Width, uint64_t Value) {
    if (Rm.IsRegister) {
      SetReg(Rm.Number, Width, Value);
      return true;
    }
    return mMemory.Write(Rm.Address, Width, Value);
  }

private:
  greg_t* mRegisters;
  DataAccess& mMemory;
  uint8_t mRex;
};

} // namespace

uint64_t ReadRegister(const greg_t* Registers, uint8_t Number, uint8_t Width, bool HighByte) {
  // The high-byte registers 4 to 7 live in bits 8 to 15 of registers 0 to 3: number 5 is CH, so
  // RCX is read and shifted down by 8.
  const auto Value =
      static_cast<uint64_t>(Registers[kContextRegister[HighByte ? Number - 4 : Number]]);
  if (HighByte) {
    return (Value >> 8) & 0xFF;
  }
  return Value & WidthMask(Width);
}

void WriteRegister(greg_t* Registers, uint8_t Number, uint8_t Width, bool HighByte,
                   uint64_t Value) {
  greg_t& Target = Registers[kContextRegister[HighByte ? Number - 4 : Number]];
  const auto Old = static_cast<uint64_t>(Target);
  uint64_t New = 0;
  if (HighByte) {
    New = (Old & ~0xFF00ULL) | ((Value & 0xFF) << 8);
  } else if (Width == 8) {
    New = Value;
  } else if (Width == 4) {
    // A 32-bit write clears the upper half of the register, unlike the narrower ones below.
    New = Value & 0xFFFFFFFFULL;
  } else {
    // Widths 1 and 2 keep the rest: writing 0x1234 at width 2 over all ones leaves
    // 0xFFFFFFFFFFFF1234.
    const uint64_t Mask = WidthMask(Width);
    New = (Old & ~Mask) | (Value & Mask);
  }
  Target = static_cast<greg_t>(New);
}

// The range is half-open; Read and Write refuse an access that touches it, which sends the
// instruction on to the machine handler.
DataAccess::DataAccess(uintptr_t ExcludedBegin, uintptr_t ExcludedEnd)
    : mExcludedBegin(ExcludedBegin), mExcludedEnd(ExcludedEnd) {}

bool DataAccess::Excluded(uintptr_t Address, uint8_t Size) const {
  // One overlapping byte is enough: eight bytes at 0xFFC end at 0x1004 and so are refused for a
  // range that begins at 0x1000.
  return Address < mExcludedEnd && Address + Size > mExcludedBegin;
}

int DataAccess::Pid() {
  // Zero stands for not asked yet, which no process gets as its own number; later calls save the
  // system call.
  if (mPid == 0) {
    mPid = getpid();
  }
  return mPid;
}

// Operands are at most eight bytes, so two pages cover any of them, and both must be known. Eight
// bytes at 0x1FFC end at 0x2003 and need pages 1 and 2. Size must not be zero, or Last would be
// computed from the byte before Address.
bool DataAccess::PageSet::Holds(uintptr_t Address, uint8_t Size) const {
  const uintptr_t First = Address >> kPageShift;
  const uintptr_t Last = (Address + Size - 1) >> kPageShift;
  auto Known = [this](uintptr_t Page) {
    for (const uintptr_t Entry : Pages) { // a few pages: a linear look is the fastest
      if (Entry == Page) {
        return true;
      }
    }
    return false;
  };
  return Known(First) && (Last == First || Known(Last));
}

// The array is a ring in which a new page replaces the oldest entry. Forgetting a page costs only
// another system call, and a page entered twice does no harm.
void DataAccess::PageSet::Add(uintptr_t Address, uint8_t Size) {
  const uintptr_t First = Address >> kPageShift;
  const uintptr_t Last = (Address + Size - 1) >> kPageShift;
  Pages[Next++ % kPages] = First;
  if (Last != First) {
    Pages[Next++ % kPages] = Last;
  }
}

// The first access to a page goes through process_vm_readv, which reports a bad address as an
// error where a plain load would fault. After it succeeds, the page is read directly. This relies
// on pages staying mapped and readable for as long as this object remembers them.
bool DataAccess::Read(uintptr_t Address, uint8_t Size, uint64_t* Value) {
  if (Excluded(Address, Size)) {
    return false;
  }
  // Starts at zero so that the bytes above Size are zero in the result.
  uint64_t V = 0;
  if (mReadable.Holds(Address, Size) || mWritable.Holds(Address, Size)) {
    std::memcpy(&V, reinterpret_cast<const void*>(Address), Size);
  } else {
    iovec Local{&V, Size};
    iovec Remote{reinterpret_cast<void*>(Address), Size};
    // A transfer cut short counts as a failure too, and Value is then left untouched.
    if (process_vm_readv(Pid(), &Local, 1, &Remote, 1, 0) != static_cast<ssize_t>(Size)) {
      return false;
    }
    mReadable.Add(Address, Size);
  }
  *Value = V;
  return true;
}

bool DataAccess::Write(uintptr_t Address, uint8_t Size, uint64_t Value) {
  if (Excluded(Address, Size)) {
    return false;
  }
  // Only an earlier successful write proves a page writable. A page known just from reading still
  // takes the system call, since a direct store to read-only memory would fault.
  if (mWritable.Holds(Address, Size)) {
    std::memcpy(reinterpret_cast<void*>(Address), &Value, Size);
    return true;
  }
  iovec Local{&Value, Size};
  iovec Remote{reinterpret_cast<void*>(Address), Size};
  if (process_vm_writev(Pid(), &Local, 1, &Remote, 1, 0) != static_cast<ssize_t>(Size)) {
    return false;
  }
  mWritable.Add(Address, Size);
  return true;
}

// Runs one instruction on the saved context. Ran means registers, flags and RIP have moved on;
// Outside means the registers are as before, so RunAhead can decode the same bytes again for the
// machine or leave them to the processor. Everything that can fail therefore comes before the
// first register change.
Step Interpret(greg_t* Registers, std::span<const uint8_t> Code, DataAccess& Memory) {
  CodeCursor In{Code};
  bool OperandSize16 = false;
  bool CodeSegment = false; // only as padding of a multi-byte NOP
  uint8_t Rex = 0;
  uint8_t Byte = 0;
  if (!In.Next(&Byte)) {
    return Step::Outside;
  }
  // 0xF3 is not accepted here, so PAUSE returns Outside and reaches the machine through Decode.
  while (Byte == 0x66 || Byte == 0x2E) {
    OperandSize16 = OperandSize16 || Byte == 0x66;
    CodeSegment = CodeSegment || Byte == 0x2E;
    if (!In.Next(&Byte)) {
      return Step::Outside;
    }
  }
  if ((Byte & 0xF0) == 0x40) {
    Rex = Byte;
    if (!In.Next(&Byte)) {
      return Step::Outside;
    }
  }
  const uint8_t Wide = (Rex & 8) != 0 ? 8 : OperandSize16 ? 2 : 4;
  const uint8_t RexB = (Rex & 1) != 0 ? 8 : 0;
  const auto Rip = static_cast<uint64_t>(Registers[REG_RIP]);
  // A working copy: the context gets new flags only through Next, so an operation whose memory
  // write fails leaves them alone.
  uint64_t Flags = static_cast<uint64_t>(Registers[REG_EFL]);
  Operands Ops(Registers, Memory, Rex);
  uint8_t Reg = 0;
  RmOperand Rm;
  // Fixes the RIP-relative address once the length is known.
  auto Resolve = [&] {
    // The address counts from the end of the instruction, so this must run once, after any
    // immediate is read. C7 05 with four displacement and four immediate bytes is 10 long;
    // resolving before the immediate would land 4 bytes short.
    if (Rm.RipRelative) {
      Rm.Address += Rip + In.At;
    }
  };
  auto Next = [&] {
    Registers[REG_EFL] = static_cast<greg_t>(Flags);
    Registers[REG_RIP] = AsRegister(Rip + In.At);
    return Step::Ran;
  };
  auto Jump = [&](uint64_t Offset) {
    // Offset arrives sign-extended and the unsigned sum wraps, which makes backward jumps work: EB
    // FE adds 2 and then -2 and lands on itself. The flags are not stored because no instruction
    // that ends here changes them.
    Registers[REG_RIP] = AsRegister(Rip + In.At + Offset);
    return Step::Ran;
  };
  auto ModRm = [&] { return ReadModRm(In, Rex, Registers, &Reg, &Rm); };
  auto Immediate = [&](uint8_t Width, uint64_t* Value) {
    // Immediates are at most 32 bits, sign-extended to a 64-bit operand.
    const uint8_t Bytes = Width == 8 ? 4 : Width;
    // A 64-bit operand takes four bytes here; the full eight-byte immediate of 0xB8 to 0xBF
    // bypasses this helper.
    if (!In.Immediate(Bytes, Value)) {
      return false;
    }
    *Value = SignExtend(*Value, Bytes);
    return true;
  };
  // An ALU op on the r/m operand (or a register), committing the result unless it only compares.
  auto AluOnRm = [&](Alu Op, uint8_t Width, uint64_t Source) {
    // Reads, computes, writes, and only then commits flags and RIP. Callers need to have resolved
    // the address and fetched every immediate.
    uint64_t Value = 0;
    if (!Ops.Read(Rm, Width, &Value)) {
      return Step::Outside;
    }
    Flags = RunAlu(Op, Width, &Value, Source, Flags);
    const bool Writes = Op != Alu::Cmp && Op != Alu::Test && Op != Alu::Bt;
    if (Writes && !Ops.Write(Rm, Width, Value)) {
      return Step::Outside;
    }
    return Next();
  };
  if (CodeSegment && Byte != 0x0F) {
    return Step::Outside;
  }

  // Opcodes below 0x40 hold the operation in bits 3 to 5 and the operand form in the low three.
  // 0x3B is 7 (Cmp) with form 3: register against r/m at full width. Forms 6 and 7 are not ALU
  // operations, and excluding them lets 0x0F through to the switch.
  if (Byte < 0x40 && (Byte & 7) < 6) {
    const auto Op = static_cast<Alu>(Byte >> 3);
    const uint8_t Width = (Byte & 1) == 0 ? 1 : Wide;
    switch (Byte & 7) {
    case 0:
    case 1:
      if (!ModRm()) {
        return Step::Outside;
      }
      Resolve();
      return AluOnRm(Op, Width, Ops.Reg(Reg, Width));
    case 2:
    case 3: {
      if (!ModRm()) {
        return Step::Outside;
      }
      Resolve();
      uint64_t Source = 0;
      if (!Ops.Read(Rm, Width, &Source)) {
        return Step::Outside;
      }
      uint64_t Value = Ops.Reg(Reg, Width);
      Flags = RunAlu(Op, Width, &Value, Source, Flags);
      // Of the eight operations that can arrive here, only Cmp discards its result.
      if (Op != Alu::Cmp) {
        Ops.SetReg(Reg, Width, Value);
      }
      return Next();
    }
    default: {
      uint64_t Source = 0;
      if (!Immediate(Width, &Source)) {
        return Step::Outside;
      }
      // These forms work on the accumulator without a ModRM byte, so register 0 is passed as if
      // one had named it.
      Rm = RmOperand{true, 0};
      return AluOnRm(Op, Width, Source);
    }
    }
  }

  switch (Byte) {
  case 0x50:
  case 0x51:
  case 0x52:
  case 0x53:
  case 0x54:
  case 0x55:
  case 0x56:
  case 0x57: {
    if (OperandSize16) {
      return Step::Outside;
    }
    // Read before RSP moves, so that PUSH RSP stores the old value. RSP itself changes only once
    // the store has succeeded.
    const uint64_t Value = Ops.Reg(static_cast<uint8_t>((Byte & 7) | RexB), 8);
    const uint64_t Top = static_cast<uint64_t>(Registers[REG_RSP]) - 8;
    if (!Memory.Write(Top, 8, Value)) {
      return Step::Outside;
    }
    Registers[REG_RSP] = static_cast<greg_t>(Top);
    return Next();
  }
  case 0x58:
  case 0x59:
  case 0x5A:
  case 0x5B:
  case 0x5C:
  case 0x5D:
  case 0x5E:
  case 0x5F: {
    const auto Target = static_cast<uint8_t>((Byte & 7) | RexB);
    // POP RSP is left out because the loaded value would have to replace the increment made below.
    if (OperandSize16 || Target == kRsp) {
      return Step::Outside;
    }
    const auto Top = static_cast<uint64_t>(Registers[REG_RSP]);
    uint64_t Value = 0;
    if (!Memory.Read(Top, 8, &Value)) {
      return Step::Outside;
    }
    Registers[REG_RSP] = AsRegister(Top + 8);
    Ops.SetReg(Target, 8, Value);
    return Next();
  }
  case 0x63: {
    if (!ModRm()) {
      return Step::Outside;
    }
    Resolve();
    uint64_t Value = 0;
    if (OperandSize16 || !Ops.Read(Rm, 4, &Value)) {
      return Step::Outside;
    }
    // With REX.W the 32-bit value is sign-extended; without it this is a plain 32-bit move that
    // clears the upper half.
    Ops.SetReg(Reg, Wide, Wide == 8 ? SignExtend(Value, 4) : Value);
    return Next();
  }
  case 0x70:
  case 0x71:
  case 0x72:
  case 0x73:
  case 0x74:
  case 0x75:
  case 0x76:
  case 0x77:
  case 0x78:
  case 0x79:
  case 0x7A:
  case 0x7B:
  case 0x7C:
  case 0x7D:
  case 0x7E:
  case 0x7F:
  case 0xEB: {
    uint64_t Offset = 0;
    if (OperandSize16 || !In.Immediate(1, &Offset)) {
      return Step::Outside;
    }
    // 0xEB must be tested first, since its low bits would otherwise be taken as condition 0xB.
    if (Byte == 0xEB || Condition(Byte & 0xF, Flags)) {
      return Jump(SignExtend(Offset, 1));
    }
    return Next();
  }
  case 0x80:
  case 0x81:
  case 0x83: {
    if (!ModRm()) {
      return Step::Outside;
    }
    const uint8_t Width = Byte == 0x80 ? 1 : Wide;
    uint64_t Source = 0;
    // 0x83 carries one sign-extended byte at every operand width: 48 83 C4 F8 adds -8 to RSP.
    if (!Immediate(Byte == 0x81 ? Width : 1, &Source)) {
      return Step::Outside;
    }
    Resolve();
    // The reg field is part of the opcode here, so the bit REX.R may have added is masked off.
    return AluOnRm(static_cast<Alu>(Reg & 7), Width, Source);
  }
  case 0x84:
  case 0x85: {
    if (!ModRm()) {
      return Step::Outside;
    }
    Resolve();
    const uint8_t Width = Byte == 0x84 ? 1 : Wide;
    return AluOnRm(Alu::Test, Width, Ops.Reg(Reg, Width));
  }
  case 0x88:
  case 0x89: {
    if (!ModRm()) {
      return Step::Outside;
    }
    Resolve();
    const uint8_t Width = Byte == 0x88 ? 1 : Wide;
    if (!Ops.Write(Rm, Width, Ops.Reg(Reg, Width))) {
      return Step::Outside;
    }
    return Next();
  }
  case 0x8A:
  case 0x8B: {
    if (!ModRm()) {
      return Step::Outside;
    }
    Resolve();
    const uint8_t Width = Byte == 0x8A ? 1 : Wide;
    uint64_t Value = 0;
    if (!Ops.Read(Rm, Width, &Value)) {
      return Step::Outside;
    }
    // The address was already computed from the old registers, so a load may overwrite its own
    // base.
    Ops.SetReg(Reg, Width, Value);
    return Next();
  }
  case 0x8D: {
    if (!ModRm() || Rm.IsRegister) {
      return Step::Outside;
    }
    Resolve();
    // Only the address is stored and no memory is read, so LEA works even for addresses in the
    // excluded range.
    Ops.SetReg(Reg, Wide, Rm.Address);
    return Next();
  }
  case 0x90:
    // With REX.B this opcode is an exchange with R8, hence the test for no prefix.
    return Rex == 0 && !OperandSize16 ? Next() : Step::Outside;
  case 0xA8:
  case 0xA9: {
    const uint8_t Width = Byte == 0xA8 ? 1 : Wide;
    uint64_t Source = 0;
    if (!Immediate(Width, &Source)) {
      return Step::Outside;
    }
    Rm = RmOperand{true, 0};
    return AluOnRm(Alu::Test, Width, Source);
  }
  case 0xB0:
  case 0xB1:
  case 0xB2:
  case 0xB3:
  case 0xB4:
  case 0xB5:
  case 0xB6:
  case 0xB7: {
    uint64_t Value = 0;
    if (!In.Immediate(1, &Value)) {
      return Step::Outside;
    }
    Ops.SetReg(static_cast<uint8_t>((Byte & 7) | RexB), 1, Value);
    return Next();
  }
  case 0xB8:
  case 0xB9:
  case 0xBA:
  case 0xBB:
  case 0xBC:
  case 0xBD:
  case 0xBE:
  case 0xBF: {
    uint64_t Value = 0;
    if (!In.Immediate(Wide, &Value)) { // the one full 64-bit immediate
      return Step::Outside;
    }
    Ops.SetReg(static_cast<uint8_t>((Byte & 7) | RexB), Wide, Value);
    return Next();
  }
  case 0xC0:
  case 0xC1:
  case 0xD0:
  case 0xD1:
  case 0xD2:
  case 0xD3: {
    if (!ModRm()) {
      return Step::Outside;
    }
    const uint8_t Width = (Byte & 1) == 0 ? 1 : Wide;
    uint64_t Count = 1;
    // 0xC0 and 0xC1 take the count from an immediate, 0xD0 and 0xD1 shift by one, and 0xD2 and
    // 0xD3 use CL, which is register 1 at width 1.
    if (Byte < 0xD0 && !In.Immediate(1, &Count)) {
      return Step::Outside;
    }
    if (Byte >= 0xD2) {
      Count = ReadRegister(Registers, 1, 1, false);
    }
    Resolve();
    Rotate Op = Rotate::Rol;
    // Codes 2 and 3 rotate through the carry flag; they and code 6 are not run here.
    switch (Reg & 7) {
    case 0:
      Op = Rotate::Rol;
      break;
    case 1:
      Op = Rotate::Ror;
      break;
    case 4:
      Op = Rotate::Shl;
      break;
    case 5:
      Op = Rotate::Shr;
      break;
    case 7:
      Op = Rotate::Sar;
      break;
    default:
      return Step::Outside;
    }
    uint64_t Value = 0;
    if (!Ops.Read(Rm, Width, &Value)) {
      return Step::Outside;
    }
    // The count goes in unmasked because the host instruction masks it as the image's would: a
    // 32-bit shift by 33 shifts by 1.
    Flags = RunShift(Op, Width, &Value, static_cast<uint8_t>(Count), Flags);
    if (!Ops.Write(Rm, Width, Value)) {
      return Step::Outside;
    }
    return Next();
  }
  case 0xC3: {
    if (OperandSize16) {
      return Step::Outside;
    }
    const auto Top = static_cast<uint64_t>(Registers[REG_RSP]);
    uint64_t Target = 0;
    if (!Memory.Read(Top, 8, &Target)) {
      return Step::Outside;
    }
    Registers[REG_RSP] = AsRegister(Top + 8);
    // The target is taken as it is; RunAhead checks on its next round whether it still lies in the
    // image's code.
    Registers[REG_RIP] = static_cast<greg_t>(Target);
    return Step::Ran;
  }
  case 0xC6:
  case 0xC7: {
    if (!ModRm() || (Reg & 7) != 0) {
      return Step::Outside;
    }
    const uint8_t Width = Byte == 0xC6 ? 1 : Wide;
    uint64_t Value = 0;
    if (!Immediate(Width, &Value)) {
      return Step::Outside;
    }
    Resolve();
    if (!Ops.Write(Rm, Width, Value)) {
      return Step::Outside;
    }
    return Next();
  }
  case 0xE8: {
    uint64_t Offset = 0;
    if (OperandSize16 || !In.Immediate(4, &Offset)) {
      return Step::Outside;
    }
    const uint64_t Top = static_cast<uint64_t>(Registers[REG_RSP]) - 8;
    // The return address is the end of this instruction, so the offset must have been read
    // already. RSP moves only after the store worked.
    if (!Memory.Write(Top, 8, Rip + In.At)) {
      return Step::Outside;
    }
    Registers[REG_RSP] = static_cast<greg_t>(Top);
    return Jump(SignExtend(Offset, 4));
  }
  case 0xE9: {
    uint64_t Offset = 0;
    if (OperandSize16 || !In.Immediate(4, &Offset)) {
      return Step::Outside;
    }
    return Jump(SignExtend(Offset, 4));
  }
  case 0xF6:
  case 0xF7: {
    if (!ModRm()) {
      return Step::Outside;
    }
    const uint8_t Width = Byte == 0xF6 ? 1 : Wide;
    // Only code 0 is followed by an immediate, so each case resolves the address itself, after its
    // own bytes are read.
    switch (Reg & 7) {
    case 0: {
      uint64_t Source = 0;
      if (!Immediate(Width, &Source)) {
        return Step::Outside;
      }
      Resolve();
      return AluOnRm(Alu::Test, Width, Source);
    }
    case 2: {
      Resolve();
      uint64_t Value = 0;
      // The inverted bits above Width do no harm, since both kinds of write take only the low
      // bytes.
      if (!Ops.Read(Rm, Width, &Value) || !Ops.Write(Rm, Width, ~Value)) {
        return Step::Outside;
      }
      return Next(); // NOT leaves the flags
    }
    case 3:
      Resolve();
      // NEG has a single operand, so the zero source is ignored; the same holds for INC and DEC
      // below.
      return AluOnRm(Alu::Neg, Width, 0);
    default:
      return Step::Outside;
    }
  }
  case 0xFE:
  case 0xFF: {
    // The higher codes of 0xFF, such as indirect calls and jumps, are refused here and unknown to
    // Decode, so a run ahead ends at them.
    if (!ModRm() || (Reg & 7) > 1) {
      return Step::Outside;
    }
    Resolve();
    // INC and DEC keep the carry flag, which is right only because RunAlu loads the image's flags
    // first.
    return AluOnRm((Reg & 7) == 0 ? Alu::Inc : Alu::Dec, Byte == 0xFE ? 1 : Wide, 0);
  }
  case 0x0F:
    break;
  default:
    return Step::Outside;
  }

  if (!In.Next(&Byte)) {
    return Step::Outside;
  }
  if (CodeSegment && Byte != 0x1F) {
    return Step::Outside;
  }
  if (Byte == 0x1F) { // multi-byte NOP: its memory operand is never touched
    // The operand is decoded just to find the length, so its address is neither resolved nor
    // checked.
    if (!ModRm() || (Reg & 7) != 0) {
      return Step::Outside;
    }
    return Next();
  }
  if (Byte >= 0x40 && Byte <= 0x4F) { // CMOVcc reads its source either way
    if (!ModRm()) {
      return Step::Outside;
    }
    Resolve();
    uint64_t Source = 0;
    if (!Ops.Read(Rm, Wide, &Source)) {
      return Step::Outside;
    }
    // A 32-bit CMOV clears the upper half of its destination even when it does not move.
    const uint64_t Value = Condition(Byte & 0xF, Flags) ? Source : Ops.Reg(Reg, Wide);
    Ops.SetReg(Reg, Wide, Value);
    return Next();
  }
  if (Byte >= 0x80 && Byte <= 0x8F) {
    uint64_t Offset = 0;
    if (OperandSize16 || !In.Immediate(4, &Offset)) {
      return Step::Outside;
    }
    if (Condition(Byte & 0xF, Flags)) {
      return Jump(SignExtend(Offset, 4));
    }
    return Next();
  }
  if (Byte >= 0x90 && Byte <= 0x9F) {
    if (!ModRm()) {
      return Step::Outside;
    }
    Resolve();
    // Writes a single byte: the rest of a destination register is kept, and the flags are not
    // changed.
    if (!Ops.Write(Rm, 1, Condition(Byte & 0xF, Flags) ? 1 : 0)) {
      return Step::Outside;
    }
    return Next();
  }
  switch (Byte) {
  case 0xA3: { // BT r/m, r: the register form only (memory takes a bit-string offset)
    if (!ModRm() || !Rm.IsRegister) {
      return Step::Outside;
    }
    return AluOnRm(Alu::Bt, Wide, Ops.Reg(Reg, Wide));
  }
  case 0xBA: {
    if (!ModRm() || (Reg & 7) != 4) {
      return Step::Outside;
    }
    uint64_t Bit = 0;
    if (!In.Immediate(1, &Bit)) {
      return Step::Outside;
    }
    Resolve();
    // A memory operand is fine with an immediate bit number, because it is taken modulo the
    // operand width: bit 35 of a 32-bit operand is bit 3, and nothing beyond the operand is read.
    return AluOnRm(Alu::Bt, Wide, Bit);
  }
  case 0xB6:
  case 0xB7:
  case 0xBE:
  case 0xBF: {
    if (!ModRm()) {
      return Step::Outside;
    }
    Resolve();
    const uint8_t From = (Byte & 1) == 0 ? 1 : 2;
    uint64_t Value = 0;
    if (!Ops.Read(Rm, From, &Value)) {
      return Step::Outside;
    }
    // Extension goes to 64 bits and SetReg cuts it to Wide: byte 0x80 through 0xBE into a 32-bit
    // register gives 0xFFFFFF80 with the upper half clear.
    Ops.SetReg(Reg, Wide, Byte >= 0xBE ? SignExtend(Value, From) : Value);
    return Next();
  }
  default:
    return Step::Outside;
  }
}

// Walks the bytes again to find the address of a load or store that Decode has accepted, so
// running out of bytes is not checked. The registers must still hold their values from before the
// instruction, with RIP at its start.
uint64_t MemoryAddress(const greg_t* Registers, std::span<const uint8_t> Code,
                       const Instruction& Op) {
  CodeCursor In{Code};
  uint8_t Byte = 0;
  uint8_t Rex = 0;
  // Leaves Byte at the opcode. 0xF3 need not be skipped, because Decode refuses it on loads and
  // stores.
  while (In.Next(&Byte) && (Byte == 0x66 || (Byte & 0xF0) == 0x40)) {
    Rex = (Byte & 0xF0) == 0x40 ? Byte : Rex;
  }
  if (Byte == 0x0F) {
    In.Next(&Byte);
  }
  uint8_t Reg = 0;
  RmOperand Rm;
  ReadModRm(In, Rex, Registers, &Reg, &Rm);
  // Op.Length includes a trailing immediate that this walk does not read, so the RIP-relative
  // address comes out as Resolve would make it.
  return Rm.RipRelative ? Rm.Address + static_cast<uint64_t>(Registers[REG_RIP]) + Op.Length
                        : Rm.Address;
}

// Alternates between Interpret and the machine handler until Bound instructions are done or one
// can be run by neither. On return RIP is at the first instruction not carried out, so the
// processor can resume from Registers directly.
RunAheadOutcome RunAhead(greg_t* Registers, std::span<const AddressRange> Code, DataAccess& Memory,
                         uint32_t Bound, MachineHandler Machine, void* Context) {
  RunAheadOutcome Outcome;
  while (Outcome.Instructions < Bound) {
    const auto Rip = static_cast<uintptr_t>(Registers[REG_RIP]);
    uintptr_t End = 0;
    for (const AddressRange& Range : Code) {
      if (Rip >= Range.Begin && Rip < Range.End) {
        End = Range.End;
      }
    }
    if (End == 0) {
      break; // out of the image's code: the processor takes it from here
    }
    // The span ends with the code range, so decoding cannot run past it; an instruction cut off
    // there is not run.
    const std::span<const uint8_t> Bytes(reinterpret_cast<const uint8_t*>(Rip), End - Rip);
    // What the interpreter leaves goes to the machine: trapped instructions, and loads and
    // stores of the excluded range, which may be register accesses.
    if (Interpret(Registers, Bytes, Memory) != Step::Ran) {
      const auto Op = Decode(Bytes);
      if (!Op.has_value()) {
        break;
      }
      const MachineStep Done = Machine(Context, *Op, Registers);
      // Returns with RIP still at this instruction and without counting it.
      if (Done == MachineStep::BootEnded) {
        Outcome.BootEnded = true;
        return Outcome;
      }
      if (Done == MachineStep::Stop) {
        break; // left to the processor and its trap
      }
      // RIP is moved here from the value read before the call, so a handler's own change to it
      // would be overwritten.
      Registers[REG_RIP] = AsRegister(Rip + Op->Length);
    }
    // Interpreted instructions and those done by the machine count alike towards Bound.
    ++Outcome.Instructions;
  }
  return Outcome;
}

} // namespace emu::image_mode
