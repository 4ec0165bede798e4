// The machine instructions of a PE32+ image that reach the emulated machine instead of the host
// processor: decoded from the bytes at the trapping instruction, for exactly the forms the
// hardware layer compiles to (port I/O, MSRs, CPUID, TSC, control registers, cache flushes, the
// interrupt flag, pause, and the loads and stores of memory-mapped registers).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace emu::image_mode {

enum class Operation : uint8_t {
  PortIn,          // IN AL/AX/EAX, DX or imm8
  PortOut,         // OUT DX or imm8, AL/AX/EAX
  ReadMsr,         // RDMSR
  WriteMsr,        // WRMSR
  Cpuid,           // CPUID
  ReadTsc,         // RDTSC
  Wbinvd,          // WBINVD
  Halt,            // HLT
  ClearInterrupts, // CLI
  SetInterrupts,   // STI
  ReadControl,     // MOV r64, CRn
  WriteControl,    // MOV CRn, r64
  PushFlags,       // PUSHFQ (does not trap: watched by a breakpoint)
  Pause,           // PAUSE (does not trap: watched by a breakpoint)
  Load,            // MOV/MOVZX from memory (a memory-mapped register)
  Store,           // MOV to memory, from a register or an immediate
};

// General registers by their encoding number: RAX 0, RCX 1, RDX 2, RBX 3, RSP 4, RBP 5, RSI 6,
// RDI 7, R8 to R15 as 8 to 15.
struct Instruction {
  Operation What = Operation::Halt;
  uint8_t Length = 0;    // bytes, prefixes included
  uint8_t Width = 0;     // bytes moved: port and memory accesses
  uint8_t Register = 0;  // the data register of a move, the source or target of a CR move
  bool HighByte = false; // the 8-bit register is AH, CH, DH or BH
  uint8_t Control = 0;   // CR number of a CR move
  bool PortInDx = true;  // else the port is PortImmediate
  uint8_t PortImmediate = 0;
  uint8_t ResultWidth = 0;    // bytes of the register a load writes (wider for MOVZX)
  bool FromImmediate = false; // a store of Immediate
  uint32_t Immediate = 0;
};

// The instruction at the start of Code, or none when it is not one of the forms above (or runs
// past the bytes given).
std::optional<Instruction> Decode(std::span<const uint8_t> Code);

// Whether Code starts one of the two quiet instructions as the hardware layer has them, the only
// forms watched by breakpoints: PUSHFQ; POP RAX; RET and PAUSE; RET.
bool IsWatchedSite(std::span<const uint8_t> Code);

// Its mnemonic, for messages.
std::string_view Mnemonic(Operation What);

} // namespace emu::image_mode
