// The decoder of trapped instructions, on encodings from the x86-64 instruction set reference:
// the forms it runs, with their length and operands, and the ones it must refuse.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/image_mode/instruction.h"

namespace emu::image_mode {
namespace {

struct DecodeCase {
  std::vector<uint8_t> Bytes;
  Operation What;
  uint8_t Length;
  uint8_t Width = 0;
  uint8_t Register = 0;
  uint8_t Control = 0;
  bool HighByte = false;
};

class Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, GivesTheOperationLengthAndOperands) {
  const DecodeCase& Case = GetParam();
  const std::optional<Instruction> Got = Decode(Case.Bytes);
  ASSERT_TRUE(Got.has_value());
  EXPECT_EQ(Got->What, Case.What);
  EXPECT_EQ(Got->Length, Case.Length);
  EXPECT_EQ(Got->Width, Case.Width);
  EXPECT_EQ(Got->Register, Case.Register);
  EXPECT_EQ(Got->Control, Case.Control);
  EXPECT_EQ(Got->HighByte, Case.HighByte);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Decoding,
    ::testing::Values(
        DecodeCase{{0xED}, Operation::PortIn, 1, 4},                               // in eax, dx
        DecodeCase{{0x66, 0xED}, Operation::PortIn, 2, 2},                         // in ax, dx
        DecodeCase{{0xEC}, Operation::PortIn, 1, 1},                               // in al, dx
        DecodeCase{{0xE4, 0x80}, Operation::PortIn, 2, 1},                         // in al, 0x80
        DecodeCase{{0xEF}, Operation::PortOut, 1, 4},                              // out dx, eax
        DecodeCase{{0xE6, 0x80}, Operation::PortOut, 2, 1},                        // out 0x80, al
        DecodeCase{{0x0F, 0x32}, Operation::ReadMsr, 2},                           // rdmsr
        DecodeCase{{0x0F, 0x30}, Operation::WriteMsr, 2},                          // wrmsr
        DecodeCase{{0x0F, 0xA2}, Operation::Cpuid, 2},                             // cpuid
        DecodeCase{{0x0F, 0x31}, Operation::ReadTsc, 2},                           // rdtsc
        DecodeCase{{0x0F, 0x09}, Operation::Wbinvd, 2},                            // wbinvd
        DecodeCase{{0xFA}, Operation::ClearInterrupts, 1},                         // cli
        DecodeCase{{0xFB}, Operation::SetInterrupts, 1},                           // sti
        DecodeCase{{0xF4}, Operation::Halt, 1},                                    // hlt
        DecodeCase{{0x9C}, Operation::PushFlags, 1},                               // pushfq
        DecodeCase{{0xF3, 0x90}, Operation::Pause, 2},                             // pause
        DecodeCase{{0x0F, 0x20, 0xC0}, Operation::ReadControl, 3, 0, 0, 0},        // mov rax, cr0
        DecodeCase{{0x0F, 0x22, 0xD9}, Operation::WriteControl, 3, 0, 1, 3},       // mov cr3, rcx
        DecodeCase{{0x41, 0x0F, 0x22, 0xE1}, Operation::WriteControl, 4, 0, 9, 4}, // mov cr4, r9
        DecodeCase{{0x44, 0x0F, 0x20, 0xC0}, Operation::ReadControl, 4, 0, 0, 8},  // mov rax, cr8
        DecodeCase{{0x8B, 0x01}, Operation::Load, 2, 4, 0},                        // mov eax, [rcx]
        DecodeCase{{0x0F, 0xB7, 0x01}, Operation::Load, 3, 2, 0},       // movzx eax, word [rcx]
        DecodeCase{{0x48, 0x8B, 0x04, 0x24}, Operation::Load, 4, 8, 0}, // mov rax, [rsp]
        DecodeCase{{0x8A, 0x41, 0x10}, Operation::Load, 3, 1, 0},       // mov al, [rcx+0x10]
        DecodeCase{{0x8B, 0x05, 0, 0, 0, 0}, Operation::Load, 6, 4, 0}, // mov eax, [rip+0]
        DecodeCase{
            {0x44, 0x8B, 0x80, 0, 1, 0, 0}, Operation::Load, 7, 4, 8}, // mov r8d, [rax+0x100]
        DecodeCase{{0x88, 0x21}, Operation::Store, 2, 1, 4, 0, true},  // mov [rcx], ah
        DecodeCase{{0x40, 0x88, 0x21}, Operation::Store, 3, 1, 4},     // mov [rcx], spl
        DecodeCase{{0x66, 0x89, 0x11}, Operation::Store, 3, 2, 2},     // mov [rcx], dx
        DecodeCase{
            {0xC7, 0x01, 0x78, 0x56, 0x34, 0x12}, Operation::Store, 6, 4}), // mov [rcx], imm32
    [](const auto& Info) { return "Form" + std::to_string(Info.index); });

TEST(Decoding, KeepsTheImmediateOfAStoreAndTheWidthOfAZeroExtendingLoad) {
  const auto Store = Decode(std::vector<uint8_t>{0xC7, 0x01, 0x78, 0x56, 0x34, 0x12});
  ASSERT_TRUE(Store.has_value());
  EXPECT_TRUE(Store->FromImmediate);
  EXPECT_EQ(Store->Immediate, 0x12345678u);
  const auto Load = Decode(std::vector<uint8_t>{0x0F, 0xB6, 0x01}); // movzx eax, byte [rcx]
  ASSERT_TRUE(Load.has_value());
  EXPECT_EQ(Load->Width, 1u);
  EXPECT_EQ(Load->ResultWidth, 4u);
  const auto Port = Decode(std::vector<uint8_t>{0xE4, 0x80});
  ASSERT_TRUE(Port.has_value());
  EXPECT_FALSE(Port->PortInDx);
  EXPECT_EQ(Port->PortImmediate, 0x80u);
}

TEST(Decoding, RefusesWhatTheMachineDoesNotRunAndTruncatedBytes) {
  const std::vector<std::vector<uint8_t>> Refused = {
      {0x0F, 0x08},       // invd: no such operation on the emulated processors
      {0xF3, 0x6F},       // rep outsd: string I/O
      {0x0F, 0x01, 0xF9}, // rdtscp
      {0x8B, 0xC1},       // mov eax, ecx: no memory operand
      {0x66, 0x9C},       // pushf with a 16-bit operand
      {0x0F},             // cut short
      {0xE4},             // in al, imm8 without its port
      {0x8B, 0x04},       // a SIB byte missing
      {0xC7, 0x01, 0x78}, // an immediate cut short
  };
  for (const auto& Bytes : Refused) {
    EXPECT_FALSE(Decode(Bytes).has_value()) << "first byte 0x" << std::hex << int(Bytes[0]);
  }
}

TEST(Decoding, WatchesOnlyTheHardwareLayersQuietSites) {
  EXPECT_TRUE(IsWatchedSite(std::vector<uint8_t>{0x9C, 0x58, 0xC3}));  // pushfq; pop rax; ret
  EXPECT_TRUE(IsWatchedSite(std::vector<uint8_t>{0xF3, 0x90, 0xC3}));  // pause; ret
  EXPECT_FALSE(IsWatchedSite(std::vector<uint8_t>{0x9C, 0x59, 0xC3})); // pushfq; pop rcx
  EXPECT_FALSE(IsWatchedSite(std::vector<uint8_t>{0xF3, 0x90}));
}

} // namespace
} // namespace emu::image_mode
