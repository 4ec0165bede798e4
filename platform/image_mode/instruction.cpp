// The decoder of the image instructions that reach the emulated machine: legacy prefixes 0x66 and
// 0xF3, one REX prefix, then the opcode; memory operands are walked (ModRM, SIB, displacement)
// only to find the instruction's length, since the fault itself gives the address.
#include "platform/image_mode/instruction.h"

#include "platform/image_mode/code_cursor.h"

namespace emu::image_mode {
namespace {

// Walks a memory operand after its ModRM byte; false for a register operand or too few bytes.
bool SkipMemoryOperand(CodeCursor& In, uint8_t ModRm) {
  const uint8_t Mod = ModRm >> 6;
  const uint8_t Rm = ModRm & 7;
  if (Mod == 3) {
    // No memory is touched in this form, so Decode gives none for the instruction.
    return false;
  }
  size_t Displacement = Mod == 1 ? 1 : Mod == 2 ? 4 : 0;
  if (Rm == 4) {
    uint8_t Sib = 0;
    if (!In.Next(&Sib)) {
      return false;
    }
    // Base 5 with Mod 0 means no base register but four displacement bytes. For 8B 04 25 and four
    // bytes, ModRm 0x04 has Rm 4 and Sib 0x25 has base 5, so Displacement becomes 4 and the whole
    // length 7.
    if (Mod == 0 && (Sib & 7) == 5) {
      Displacement = 4;
    }
  } else if (Mod == 0 && Rm == 5) {
    Displacement = 4; // RIP-relative
  }
  return In.Skip(Displacement);
}

} // namespace

// Reads forward once; each form consumes its ModRM, displacement and immediate before Done takes
// the cursor position as the length. A form not listed, or bytes that run out, gives none, which
// makes RunAhead stop.
std::optional<Instruction> Decode(std::span<const uint8_t> Code) {
  CodeCursor In{Code};
  bool OperandSize16 = false;
  bool Repeat = false;
  uint8_t Rex = 0;
  uint8_t Byte = 0;
  if (!In.Next(&Byte)) {
    return std::nullopt;
  }
  // Prefixes may repeat and come in either order, but REX must stand directly before the opcode: a
  // 0x66 or 0xF3 after it reaches the switch as an opcode and is refused.
  for (;;) {
    if (Byte == 0x66) {
      OperandSize16 = true;
    } else if (Byte == 0xF3) {
      Repeat = true;
    } else {
      break;
    }
    if (!In.Next(&Byte)) {
      return std::nullopt;
    }
  }
  if ((Byte & 0xF0) == 0x40) {
    Rex = Byte;
    if (!In.Next(&Byte)) {
      return std::nullopt;
    }
  }
  const bool RexW = (Rex & 8) != 0;
  const uint8_t RexR = (Rex & 4) != 0 ? 8 : 0;
  const uint8_t RexB = (Rex & 1) != 0 ? 8 : 0;
  // REX.W wins over 0x66, as on the processor.
  const uint8_t WideWidth = RexW ? 8 : OperandSize16 ? 2 : 4;
  Instruction Out;
  auto Done = [&](Operation What) {
    Out.What = What;
    Out.Length = static_cast<uint8_t>(In.At);
    return std::optional<Instruction>(Out);
  };
  // Repeat prefixes belong only to PAUSE among these forms; string I/O is not one of them.
  if (Repeat && Byte != 0x90) {
    return std::nullopt;
  }
  switch (Byte) {
  case 0x90:
    // Plain 0x90 is a NOP and does not trap, so only the F3 form is taken.
    return Repeat && Rex == 0 && !OperandSize16 ? Done(Operation::Pause) : std::nullopt;
  case 0xEC:
  case 0xED:
  case 0xEE:
  case 0xEF:
    // Bit 0 of the opcode separates the byte form from the wide one. REX.W has no say, since port
    // I/O moves at most four bytes.
    Out.Width = (Byte & 1) == 0 ? 1 : OperandSize16 ? 2 : 4;
    return Done(Byte < 0xEE ? Operation::PortIn : Operation::PortOut);
  case 0xE4:
  case 0xE5:
  case 0xE6:
  case 0xE7:
    Out.Width = (Byte & 1) == 0 ? 1 : OperandSize16 ? 2 : 4;
    Out.PortInDx = false;
    if (!In.Next(&Out.PortImmediate)) {
      return std::nullopt;
    }
    return Done(Byte < 0xE6 ? Operation::PortIn : Operation::PortOut);
  case 0xF4:
    return Done(Operation::Halt);
  case 0xFA:
    return Done(Operation::ClearInterrupts);
  case 0xFB:
    return Done(Operation::SetInterrupts);
  case 0x9C:
    return OperandSize16 ? std::nullopt : Done(Operation::PushFlags);
  case 0x88:
  case 0x89:
  case 0x8A:
  case 0x8B: {
    uint8_t ModRm = 0;
    if (!In.Next(&ModRm) || !SkipMemoryOperand(In, ModRm)) {
      return std::nullopt;
    }
    Out.Width = (Byte & 1) == 0 ? 1 : WideWidth;
    Out.Register = static_cast<uint8_t>(((ModRm >> 3) & 7) | RexR);
    // Without REX, byte registers 4 to 7 are AH, CH, DH and BH; with a REX prefix, even a bare
    // 0x40, they are SPL, BPL, SIL and DIL.
    Out.HighByte = Out.Width == 1 && Rex == 0 && Out.Register >= 4;
    Out.ResultWidth = Out.Width;
    return Done(Byte < 0x8A ? Operation::Store : Operation::Load);
  }
  case 0xC6:
  case 0xC7: {
    uint8_t ModRm = 0;
    // Only a zero reg field is MOV here. The displacement lies before the immediate, so the memory
    // operand is skipped first.
    if (!In.Next(&ModRm) || ((ModRm >> 3) & 7) != 0 || !SkipMemoryOperand(In, ModRm)) {
      return std::nullopt;
    }
    Out.Width = Byte == 0xC6 ? 1 : WideWidth;
    // An 8-byte store still carries four immediate bytes; they are kept as read, without sign
    // extension. Bytes 78 56 34 12 give 0x12345678.
    const size_t ImmediateBytes = Out.Width == 1 ? 1 : Out.Width == 2 ? 2 : 4;
    for (size_t I = 0; I < ImmediateBytes; ++I) {
      uint8_t Part = 0;
      if (!In.Next(&Part)) {
        return std::nullopt;
      }
      Out.Immediate |= static_cast<uint32_t>(Part) << (8 * I);
    }
    Out.FromImmediate = true;
    return Done(Operation::Store);
  }
  case 0x0F:
    break;
  default:
    return std::nullopt;
  }
  if (!In.Next(&Byte)) {
    return std::nullopt;
  }
  switch (Byte) {
  case 0x30:
    return Done(Operation::WriteMsr);
  case 0x31:
    return Done(Operation::ReadTsc);
  case 0x32:
    return Done(Operation::ReadMsr);
  case 0xA2:
    return Done(Operation::Cpuid);
  case 0x09:
    return Done(Operation::Wbinvd);
  case 0x20:
  case 0x22: {
    uint8_t ModRm = 0;
    if (!In.Next(&ModRm) || (ModRm >> 6) != 3) {
      return std::nullopt; // the register form is the only one
    }
    // REX.R makes CR8 reachable: in 44 0F 20 C0 the reg field is 0 and RexR is 8, so Control is 8.
    Out.Control = static_cast<uint8_t>(((ModRm >> 3) & 7) | RexR);
    Out.Register = static_cast<uint8_t>((ModRm & 7) | RexB);
    return Done(Byte == 0x20 ? Operation::ReadControl : Operation::WriteControl);
  }
  case 0xB6:
  case 0xB7: {
    uint8_t ModRm = 0;
    if (!In.Next(&ModRm) || !SkipMemoryOperand(In, ModRm)) {
      return std::nullopt;
    }
    // Width is what is read from memory, ResultWidth what the register gets: 0F B6 without
    // prefixes has 1 and 4.
    Out.Width = Byte == 0xB6 ? 1 : 2;
    Out.Register = static_cast<uint8_t>(((ModRm >> 3) & 7) | RexR);
    Out.ResultWidth = WideWidth;
    return Done(Operation::Load);
  }
  default:
    return std::nullopt;
  }
}

bool IsWatchedSite(std::span<const uint8_t> Code) {
  // Both patterns are three bytes long, so a shorter span is refused before it is indexed.
  if (Code.size() < 3) {
    return false;
  }
  return (Code[0] == 0x9C && Code[1] == 0x58 && Code[2] == 0xC3) ||
         (Code[0] == 0xF3 && Code[1] == 0x90 && Code[2] == 0xC3);
}

std::string_view Mnemonic(Operation What) {
  switch (What) {
  case Operation::PortIn:
    return "in";
  case Operation::PortOut:
    return "out";
  case Operation::ReadMsr:
    return "rdmsr";
  case Operation::WriteMsr:
    return "wrmsr";
  case Operation::Cpuid:
    return "cpuid";
  case Operation::ReadTsc:
    return "rdtsc";
  case Operation::Wbinvd:
    return "wbinvd";
  case Operation::Halt:
    return "hlt";
  case Operation::ClearInterrupts:
    return "cli";
  case Operation::SetInterrupts:
    return "sti";
  case Operation::ReadControl:
  case Operation::WriteControl:
    return "mov cr";
  case Operation::PushFlags:
    return "pushfq";
  case Operation::Pause:
    return "pause";
  case Operation::Load:
    return "load";
  case Operation::Store:
    return "store";
  }
  return "?";
}

} // namespace emu::image_mode
