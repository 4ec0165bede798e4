// The run-ahead interpreter against the processor itself: each instruction form runs natively on
// random register, flag and memory values and then through the interpreter from the same state,
// and every register, the arithmetic flags and the memory must come out the same. Then the
// run-ahead loop on small code fixtures: where it stops, and that it stops.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/image_mode/interpreter.h"

namespace emu::image_mode {
namespace {

constexpr uint64_t kArithmeticFlags = 0x8D5;
constexpr int kContext[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP,
                              REG_RSI, REG_RDI, REG_R8,  REG_R9,  REG_R10, REG_R11,
                              REG_R12, REG_R13, REG_R14, REG_R15};
constexpr uint8_t kRsp = 4;
constexpr size_t kPage = 4096;

struct NativeState {
  uint64_t In[16];
  uint64_t InFlags;
  uint64_t Out[16];
  uint64_t OutFlags;
  uint8_t Scratch[32]; // memory operands point here
};

// A code page and a data page below 2 GiB, so that the generated code reaches the state with
// absolute 32-bit addresses and needs no register of its own: every general register but RSP
// is the instruction's.
class NativeRunner {
public:
  NativeRunner() {
    void* Memory = mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (Memory == MAP_FAILED) {
      return;
    }
    mCode = static_cast<uint8_t*>(Memory);
    mState = reinterpret_cast<NativeState*>(mCode + kPage);
  }
  ~NativeRunner() {
    if (mCode != nullptr) {
      munmap(mCode, 2 * kPage);
    }
  }
  bool Ready() const { return mCode != nullptr; }
  NativeState& State() { return *mState; }
  // Where the instruction under test sits once Build has run.
  uint8_t* Instruction() const { return mCode + mAt; }

  void Build(const std::vector<uint8_t>& Bytes) {
    mprotect(mCode, kPage, PROT_READ | PROT_WRITE);
    std::vector<uint8_t> C;
    for (uint8_t B : {0x53, 0x55, 0x41, 0x54, 0x41, 0x55, 0x41, 0x56, 0x41, 0x57}) {
      C.push_back(B); // push rbx, rbp, r12-r15
    }
    Absolute(C, {0xFF}, 6, &mState->InFlags); // push qword [InFlags]
    C.push_back(0x9D);                        // popfq
    for (uint8_t R = 0; R < 16; ++R) {
      if (R != kRsp) {
        Absolute(C, {static_cast<uint8_t>(0x48 | (R >= 8 ? 4 : 0)), 0x8B}, R, &mState->In[R]);
      }
    }
    mAt = C.size();
    C.insert(C.end(), Bytes.begin(), Bytes.end());
    for (uint8_t R = 0; R < 16; ++R) {
      if (R != kRsp) {
        Absolute(C, {static_cast<uint8_t>(0x48 | (R >= 8 ? 4 : 0)), 0x89}, R, &mState->Out[R]);
      }
    }
    C.push_back(0x9C);                         // pushfq
    Absolute(C, {0x8F}, 0, &mState->OutFlags); // pop qword [OutFlags]
    for (uint8_t B : {0x41, 0x5F, 0x41, 0x5E, 0x41, 0x5D, 0x41, 0x5C, 0x5D, 0x5B, 0xC3}) {
      C.push_back(B);
    }
    std::memcpy(mCode, C.data(), C.size());
    mprotect(mCode, kPage, PROT_READ | PROT_EXEC);
  }
  void Run() { reinterpret_cast<void (*)()>(mCode)(); }

private:
  // An instruction whose r/m operand is the absolute address of Field (ModRM rm=100, SIB with
  // no base and no index).
  static void Absolute(std::vector<uint8_t>& C, std::initializer_list<uint8_t> Opcode, uint8_t Reg,
                       const void* Field) {
    C.insert(C.end(), Opcode);
    C.push_back(static_cast<uint8_t>(((Reg & 7) << 3) | 4));
    C.push_back(0x25);
    const auto Address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Field));
    for (int I = 0; I < 4; ++I) {
      C.push_back(static_cast<uint8_t>(Address >> (8 * I)));
    }
  }

  uint8_t* mCode = nullptr;
  NativeState* mState = nullptr;
  size_t mAt = 0;
};

struct Form {
  const char* Text;
  std::vector<uint8_t> Bytes;
  int8_t Base = -1;      // this register points at the scratch memory
  int8_t Index = -1;     // this one holds a small index (0 to 3)
  int8_t RipOffset = -1; // a RIP-relative displacement at this byte, aimed at the scratch memory
};

void PrintTo(const Form& F, std::ostream* Out) {
  *Out << F.Text;
}

class AgainstTheProcessor : public ::testing::TestWithParam<Form> {};

uint64_t RandomValue(std::mt19937_64& Random) {
  static constexpr uint64_t kEdges[] = {0,
                                        1,
                                        ~0ULL,
                                        0x7F,
                                        0x80,
                                        0xFF,
                                        0x7FFF,
                                        0x8000,
                                        0x7FFFFFFF,
                                        0x80000000,
                                        0xFFFFFFFF,
                                        0x7FFFFFFFFFFFFFFF,
                                        0x8000000000000000};
  switch (Random() % 4) {
  case 0:
    return kEdges[Random() % std::size(kEdges)];
  case 1:
    return Random() % 70; // shift counts and bit numbers around the widths
  default:
    return Random();
  }
}

TEST_P(AgainstTheProcessor, LeavesTheSameRegistersFlagsAndMemory) {
  const Form& F = GetParam();
  NativeRunner Native;
  ASSERT_TRUE(Native.Ready());
  std::vector<uint8_t> Bytes = F.Bytes;
  NativeState& S = Native.State();
  Native.Build(Bytes); // once to learn where the instruction sits
  if (F.RipOffset >= 0) {
    const auto Next = reinterpret_cast<uintptr_t>(Native.Instruction()) + Bytes.size();
    const auto Displacement =
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(S.Scratch + 8) - Next);
    std::memcpy(Bytes.data() + F.RipOffset, &Displacement, 4);
    Native.Build(Bytes);
  }
  std::mt19937_64 Random(0x5EED0000 + Bytes.size() * 131 + Bytes[0]);
  for (int Trial = 0; Trial < 400; ++Trial) {
    for (uint64_t& Value : S.In) {
      Value = RandomValue(Random);
    }
    if (F.Base >= 0) {
      S.In[F.Base] = reinterpret_cast<uintptr_t>(S.Scratch);
    }
    if (F.Index >= 0) {
      S.In[F.Index] = Random() % 4;
    }
    S.InFlags = 0x202 | (Random() & kArithmeticFlags);
    uint8_t Memory[sizeof(S.Scratch)];
    for (uint8_t& Byte : Memory) {
      Byte = static_cast<uint8_t>(Random());
    }
    std::memcpy(S.Scratch, Memory, sizeof(Memory));
    Native.Run();
    const NativeState Expected = S;

    greg_t Registers[NGREG] = {};
    for (int R = 0; R < 16; ++R) {
      Registers[kContext[R]] = static_cast<greg_t>(S.In[R]);
    }
    Registers[REG_EFL] = static_cast<greg_t>(S.InFlags);
    const auto Rip = reinterpret_cast<uintptr_t>(Native.Instruction());
    Registers[REG_RIP] = static_cast<greg_t>(Rip);
    std::memcpy(S.Scratch, Memory, sizeof(Memory));
    DataAccess Access;
    ASSERT_EQ(Interpret(Registers, {Native.Instruction(), Bytes.size()}, Access), Step::Ran)
        << F.Text;
    EXPECT_EQ(static_cast<uintptr_t>(Registers[REG_RIP]), Rip + Bytes.size()) << F.Text;
    for (int R = 0; R < 16; ++R) {
      if (R != kRsp) {
        ASSERT_EQ(static_cast<uint64_t>(Registers[kContext[R]]), Expected.Out[R])
            << F.Text << ": register " << R << ", trial " << Trial;
      }
    }
    ASSERT_EQ(static_cast<uint64_t>(Registers[REG_EFL]) & kArithmeticFlags,
              Expected.OutFlags & kArithmeticFlags)
        << F.Text << ": flags, trial " << Trial;
    ASSERT_EQ(std::memcmp(S.Scratch, Expected.Scratch, sizeof(S.Scratch)), 0)
        << F.Text << ": memory, trial " << Trial;
  }
}

// rax 0, rcx 1, rdx 2, rbx 3, rbp 5, rsi 6, rdi 7, r8 8 ... r15 15.
INSTANTIATE_TEST_SUITE_P(
    Forms, AgainstTheProcessor,
    ::testing::Values(
        // ALU ops, register forms at every width, REX and the high-byte registers.
        Form{"add eax, ecx", {0x01, 0xC8}}, Form{"add rax, rcx", {0x48, 0x01, 0xC8}},
        Form{"add ax, cx", {0x66, 0x01, 0xC8}}, Form{"add cl, ah", {0x00, 0xE1}},
        Form{"add cl, sil", {0x40, 0x00, 0xF1}}, Form{"add r8d, r9d", {0x45, 0x01, 0xC8}},
        Form{"sub eax, ecx", {0x29, 0xC8}}, Form{"sub rcx, r11", {0x49, 0x2B, 0xCB}},
        Form{"sub bh, dl", {0x28, 0xD7}}, Form{"adc eax, ecx", {0x11, 0xC8}},
        Form{"sbb rax, rdx", {0x48, 0x19, 0xD0}}, Form{"and esi, edi", {0x21, 0xFE}},
        Form{"or r10, r12", {0x4D, 0x09, 0xE2}}, Form{"xor r15d, r15d", {0x45, 0x31, 0xFF}},
        Form{"cmp ecx, ebx", {0x39, 0xD9}}, Form{"cmp al, dh", {0x3A, 0xC6}},
        Form{"test rdx, rbp", {0x48, 0x85, 0xEA}}, Form{"test ch, al", {0x84, 0xC5}},
        // Immediates: sign-extended imm8 and imm32, and the accumulator forms.
        Form{"sub eax, 5", {0x83, 0xE8, 0x05}}, Form{"add rax, -128", {0x48, 0x83, 0xC0, 0x80}},
        Form{"and ecx, 0xffffff", {0x81, 0xE1, 0xFF, 0xFF, 0xFF, 0x00}},
        Form{"cmp rcx, -0x12345678", {0x48, 0x81, 0xF9, 0x88, 0xA9, 0xCB, 0xED}},
        Form{"cmp cl, 0x7f", {0x80, 0xF9, 0x7F}},
        Form{"add cx, 0x1234", {0x66, 0x81, 0xC1, 0x34, 0x12}},
        Form{"xor r9w, -2", {0x66, 0x41, 0x83, 0xF1, 0xFE}},
        Form{"add eax, imm32", {0x05, 0x00, 0x00, 0x00, 0x80}},
        Form{"sub rax, imm32", {0x48, 0x2D, 0x01, 0x00, 0x00, 0x80}},
        Form{"cmp al, 0x10", {0x3C, 0x10}}, Form{"test eax, imm32", {0xA9, 0x00, 0x80, 0x00, 0x00}},
        Form{"test ecx, imm32", {0xF7, 0xC1, 0x01, 0x00, 0x00, 0x80}},
        Form{"test ah, 0x80", {0xF6, 0xC4, 0x80}},
        // One-operand ops.
        Form{"neg eax", {0xF7, 0xD8}}, Form{"neg r8b", {0x41, 0xF6, 0xD8}},
        Form{"not rcx", {0x48, 0xF7, 0xD1}}, Form{"inc ecx", {0xFF, 0xC1}},
        Form{"dec rcx", {0x48, 0xFF, 0xC9}}, Form{"inc ah", {0xFE, 0xC4}},
        Form{"dec r13w", {0x66, 0x41, 0xFF, 0xCD}},
        // Shifts and rotates: immediate, one, CL.
        Form{"shl eax, 5", {0xC1, 0xE0, 0x05}}, Form{"shr rax, 63", {0x48, 0xC1, 0xE8, 0x3F}},
        Form{"sar eax, 1", {0xD1, 0xF8}}, Form{"shl eax, cl", {0xD3, 0xE0}},
        Form{"shr rdx, cl", {0x48, 0xD3, 0xEA}}, Form{"sar bl, cl", {0xD2, 0xFB}},
        Form{"shl ah, 3", {0xC0, 0xE4, 0x03}}, Form{"rol eax, 7", {0xC1, 0xC0, 0x07}},
        Form{"ror rax, 1", {0x48, 0xD1, 0xC8}}, Form{"shr si, 9", {0x66, 0xC1, 0xEE, 0x09}},
        // Bit tests.
        Form{"bt ecx, 23", {0x0F, 0xBA, 0xE1, 0x17}}, Form{"bt rax, rcx", {0x48, 0x0F, 0xA3, 0xC8}},
        Form{"bt dx, si", {0x66, 0x0F, 0xA3, 0xF2}},
        // Moves.
        Form{"mov eax, ecx", {0x89, 0xC8}}, Form{"mov rax, rcx", {0x48, 0x89, 0xC8}},
        Form{"mov ax, cx", {0x66, 0x89, 0xC8}}, Form{"mov al, ah", {0x88, 0xE0}},
        Form{"mov r12d, eax", {0x41, 0x89, 0xC4}}, Form{"mov eax, r8d", {0x44, 0x89, 0xC0}},
        Form{"mov eax, imm32", {0xB8, 0x78, 0x56, 0x34, 0x12}},
        Form{"mov rax, imm64", {0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 0x88}},
        Form{"mov cx, 0x1808", {0x66, 0xB9, 0x08, 0x18}}, Form{"mov ah, 0x12", {0xB4, 0x12}},
        Form{"mov r8b, 0x12", {0x41, 0xB0, 0x12}},
        Form{"mov rax, -1 (imm32)", {0x48, 0xC7, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF}},
        Form{"mov r14d, imm32", {0x41, 0xC7, 0xC6, 0x00, 0x00, 0x00, 0x80}},
        Form{"movzx eax, ah", {0x0F, 0xB6, 0xC4}}, Form{"movzx rax, cl", {0x48, 0x0F, 0xB6, 0xC1}},
        Form{"movzx eax, cx", {0x0F, 0xB7, 0xC1}}, Form{"movsx rax, cl", {0x48, 0x0F, 0xBE, 0xC1}},
        Form{"movsx eax, cx", {0x0F, 0xBF, 0xC1}}, Form{"movsxd rax, ecx", {0x48, 0x63, 0xC1}},
        Form{"movsx r9w, sil", {0x66, 0x44, 0x0F, 0xBE, 0xCE}},
        // Address arithmetic.
        Form{"lea eax, [rcx+rcx*2]", {0x8D, 0x04, 0x49}},
        Form{"lea rax, [rax+rcx*4+0x10]", {0x48, 0x8D, 0x44, 0x88, 0x10}},
        Form{"lea edi, [rdi*8+519]", {0x8D, 0x3C, 0xFD, 0x07, 0x02, 0x00, 0x00}},
        Form{"lea r9, [r13+r12*8-8]", {0x4F, 0x8D, 0x4C, 0xE5, 0xF8}},
        Form{"lea cx, [rbx+rsi]", {0x66, 0x8D, 0x0C, 0x33}},
        // Conditional moves (every condition; a 32-bit one clears the upper half either way).
        Form{"cmovo", {0x0F, 0x40, 0xC1}}, Form{"cmovno", {0x0F, 0x41, 0xC1}},
        Form{"cmovb", {0x0F, 0x42, 0xC1}}, Form{"cmovae", {0x0F, 0x43, 0xC1}},
        Form{"cmove", {0x0F, 0x44, 0xC1}}, Form{"cmovne", {0x0F, 0x45, 0xC1}},
        Form{"cmovbe", {0x0F, 0x46, 0xC1}}, Form{"cmova", {0x0F, 0x47, 0xC1}},
        Form{"cmovs", {0x0F, 0x48, 0xC1}}, Form{"cmovns", {0x0F, 0x49, 0xC1}},
        Form{"cmovp", {0x0F, 0x4A, 0xC1}}, Form{"cmovnp", {0x0F, 0x4B, 0xC1}},
        Form{"cmovl", {0x0F, 0x4C, 0xC1}}, Form{"cmovge", {0x0F, 0x4D, 0xC1}},
        Form{"cmovle", {0x0F, 0x4E, 0xC1}}, Form{"cmovg", {0x0F, 0x4F, 0xC1}},
        Form{"cmovl rax, r9", {0x49, 0x0F, 0x4C, 0xC1}}, Form{"sete al", {0x0F, 0x94, 0xC0}},
        Form{"setg ah", {0x0F, 0x9F, 0xC4}}, Form{"setb r10b", {0x41, 0x0F, 0x92, 0xC2}},
        Form{"nop", {0x90}},
        Form{"nopw cs:[rax+rax]", {0x66, 0x2E, 0x0F, 0x1F, 0x84, 0, 0, 0, 0, 0}},
        // Memory operands: base, base+index*scale+disp, RIP-relative.
        Form{"mov eax, [rbx]", {0x8B, 0x03}, 3}, Form{"mov [rbx+8], cl", {0x88, 0x4B, 0x08}, 3},
        Form{"mov rdx, [rbx+rsi*4+4]", {0x48, 0x8B, 0x54, 0xB3, 0x04}, 3, 6},
        Form{"mov [r14+rsi], eax", {0x41, 0x89, 0x04, 0x36}, 14, 6},
        Form{"add [rbx+2], ecx", {0x01, 0x4B, 0x02}, 3},
        Form{"sub ax, [rbx]", {0x66, 0x2B, 0x03}, 3},
        Form{"cmp byte [rbx+5], 0", {0x80, 0x7B, 0x05, 0x00}, 3},
        Form{"inc qword [rbx]", {0x48, 0xFF, 0x03}, 3},
        Form{"shl dword [rbx+4], cl", {0xD3, 0x63, 0x04}, 3},
        Form{"movzx eax, word [rbx+1]", {0x0F, 0xB7, 0x43, 0x01}, 3},
        Form{"cmovne rcx, [rbx]", {0x48, 0x0F, 0x45, 0x0B}, 3},
        Form{"mov qword [rbx], imm32", {0x48, 0xC7, 0x03, 0x00, 0x00, 0x00, 0x80}, 3},
        Form{"mov byte [rip], 0", {0xC6, 0x05, 0, 0, 0, 0, 0x00}, -1, -1, 2},
        Form{"cmp byte [rip], 0", {0x80, 0x3D, 0, 0, 0, 0, 0x00}, -1, -1, 2},
        Form{"mov rax, [rip]", {0x48, 0x8B, 0x05, 0, 0, 0, 0}, -1, -1, 3},
        Form{"bt dword [rip], 3", {0x0F, 0xBA, 0x25, 0, 0, 0, 0, 0x03}, -1, -1, 3}),
    [](const auto& Info) { return "Form" + std::to_string(Info.index); });

// The run-ahead over fixtures: code and stack in pages of their own, with a page that cannot be
// reached below the stack and one that cannot be written after the code.
class RunAheadFixture : public ::testing::Test {
protected:
  void SetUp() override {
    void* Memory =
        mmap(nullptr, 4 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(Memory, MAP_FAILED);
    mMemory = static_cast<uint8_t*>(Memory);
    mprotect(Guard(), kPage, PROT_NONE);
    Registers[REG_RSP] = static_cast<greg_t>(reinterpret_cast<uintptr_t>(StackTop()));
    Registers[REG_EFL] = 0x202;
  }
  void TearDown() override { munmap(mMemory, 4 * kPage); }

  uint8_t* Guard() const { return mMemory; }
  uint8_t* StackTop() const { return mMemory + 2 * kPage - 64; }
  uint8_t* Code() const { return mMemory + 2 * kPage; }
  uint8_t* ReadOnly() const { return mMemory + 3 * kPage; }

  void Load(const std::vector<uint8_t>& Bytes) {
    std::memcpy(Code(), Bytes.data(), Bytes.size());
    mprotect(ReadOnly(), kPage, PROT_READ);
    Registers[REG_RIP] = static_cast<greg_t>(reinterpret_cast<uintptr_t>(Code()));
  }
  RunAheadOutcome Run(uint32_t Bound) {
    const AddressRange Range{reinterpret_cast<uintptr_t>(Code()),
                             reinterpret_cast<uintptr_t>(Code()) + kPage};
    DataAccess Access;
    return RunAhead(Registers, {&Range, 1}, Access, Bound, Machine, this);
  }
  uintptr_t Rip() const { return static_cast<uintptr_t>(Registers[REG_RIP]); }
  uintptr_t At(size_t Offset) const { return reinterpret_cast<uintptr_t>(Code()) + Offset; }

  // The machine: IN reads a counter, PAUSE is counted, HLT is left to the processor, OUT to
  // port 0xEE ends the boot.
  static MachineStep Machine(void* Context, const Instruction& Op, greg_t* Registers) {
    auto& Self = *static_cast<RunAheadFixture*>(Context);
    switch (Op.What) {
    case Operation::PortIn:
      Registers[REG_RAX] = static_cast<greg_t>(++Self.Reads);
      return MachineStep::Ran;
    case Operation::Pause:
      ++Self.Pauses;
      return MachineStep::Ran;
    case Operation::PortOut:
      return Op.PortImmediate == 0xEE ? MachineStep::BootEnded : MachineStep::Ran;
    default:
      return MachineStep::Stop;
    }
  }

  greg_t Registers[NGREG] = {};
  uint64_t Reads = 0;
  uint64_t Pauses = 0;

private:
  uint8_t* mMemory = nullptr;
};

// A polling loop as the PM-timer wait has it: the port read and the pause called as functions.
const std::vector<uint8_t> kPollUntil100 = {
    0x31, 0xC9,                   // 0: xor ecx, ecx
    0xE8, 0x0E, 0x00, 0x00, 0x00, // 2: call 0x15 (read)
    0xE8, 0x0B, 0x00, 0x00, 0x00, // 7: call 0x17 (pause)
    0xFF, 0xC1,                   // c: inc ecx
    0x83, 0xF8, 0x64,             // e: cmp eax, 100
    0x72, 0xEF,                   // 11: jb 2
    0x0F, 0x0B,                   // 13: ud2
    0xED,                         // 15: in eax, dx
    0xC3,                         // 16: ret
    0xF3, 0x90,                   // 17: pause
    0xC3,                         // 19: ret
};

TEST_F(RunAheadFixture, RunsALoopWithItsTrappedInstructionsUpToTheFirstOneOutsideTheSet) {
  Load(kPollUntil100);
  const RunAheadOutcome Outcome = Run(100000);
  EXPECT_FALSE(Outcome.BootEnded);
  EXPECT_EQ(Rip(), At(0x13)); // stopped at UD2, not run
  EXPECT_EQ(Reads, 100u);
  EXPECT_EQ(Pauses, 100u);
  EXPECT_EQ(Registers[REG_RCX], 100);
  EXPECT_EQ(Outcome.Instructions, 1 + 100 * 9u);
  EXPECT_EQ(static_cast<uintptr_t>(Registers[REG_RSP]), reinterpret_cast<uintptr_t>(StackTop()));
  // The return address of the last call is in the stack slot below.
  uint64_t Slot = 0;
  std::memcpy(&Slot, StackTop() - 8, 8);
  EXPECT_EQ(Slot, At(0x0C));
}

TEST_F(RunAheadFixture, StopsAtTheBoundAndWhenTheMachineEndsTheBoot) {
  Load({0xEB, 0xFE}); // jmp $
  EXPECT_EQ(Run(1000).Instructions, 1000u);
  EXPECT_EQ(Rip(), At(0));

  Load(kPollUntil100);
  EXPECT_EQ(Run(20).Instructions, 20u);
  EXPECT_EQ(Reads, 2u); // xor and two rounds take 19 instructions; the 20th is the next call
  EXPECT_EQ(Rip(), At(0x15));

  Load({0xED, 0xE6, 0xEE, 0xED}); // in; out 0xEE, al: the machine ends the boot there
  Reads = 0;
  const RunAheadOutcome Ended = Run(1000);
  EXPECT_TRUE(Ended.BootEnded);
  EXPECT_EQ(Reads, 1u);
  EXPECT_EQ(Ended.Instructions, 1u);
}

// Each fixture stops before the instruction at Stop, with the registers as they were there.
struct StopCase {
  const char* Text;
  std::vector<uint8_t> Bytes;
  size_t Stop;
};

void PrintTo(const StopCase& Case, std::ostream* Out) {
  *Out << Case.Text;
}

class RunAheadStops : public RunAheadFixture, public ::testing::WithParamInterface<StopCase> {};

TEST_P(RunAheadStops, AtTheInstructionTheProcessorMustRun) {
  Load(GetParam().Bytes);
  Registers[REG_RBX] = static_cast<greg_t>(reinterpret_cast<uintptr_t>(ReadOnly()));
  Registers[REG_RDI] = static_cast<greg_t>(reinterpret_cast<uintptr_t>(Guard()) + 16);
  Run(1000);
  EXPECT_EQ(Rip(), At(GetParam().Stop)) << GetParam().Text;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RunAheadStops,
    ::testing::Values(StopCase{"a division", {0x90, 0xF7, 0xF1}, 1},
                      StopCase{"HLT, left to its fault", {0x90, 0xF4}, 1},
                      StopCase{"a store to memory that cannot be written", {0x90, 0x89, 0x03}, 1},
                      StopCase{"a load from memory that cannot be reached", {0x90, 0x8B, 0x07}, 1},
                      StopCase{"a push into the guard page",
                               {0x48, 0x81, 0xEC, 0xC0, 0x0F, 0x00, 0x00,
                                0x50}, // sub rsp, 0xfc0; push rax
                               7},
                      StopCase{"a string instruction", {0x90, 0xF3, 0xA4}, 1},
                      StopCase{"an indirect call", {0x90, 0xFF, 0xD0}, 1}),
    [](const auto& Info) { return "Stop" + std::to_string(Info.index); });

TEST_F(RunAheadFixture, LeavesTheCodeWhereAJumpOrReturnGoesOutOfIt) {
  // jmp to 2 pages back: out of the code range, so the processor takes it from the target.
  Load({0xE9, 0xFB, 0xDF, 0xFF, 0xFF});
  EXPECT_EQ(Run(1000).Instructions, 1u);
  EXPECT_EQ(Rip(), At(0) - 2 * kPage);
}

} // namespace
} // namespace emu::image_mode
