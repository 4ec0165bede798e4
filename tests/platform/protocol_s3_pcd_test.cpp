// The S3 save-state protocol's entry recording through its variadic Write, and the PCD
// protocol's Boolean tokens, called as drivers call them.
#include <gtest/gtest.h>

#include "platform/protocols/pcd_protocol.h"
#include "platform/protocols/s3_save_state.h"
#include "tests/platform/protocol_test_bed.h"

namespace emu {
namespace {

// Calls the S3 save-state and PCD protocols through their interface structures and checks both the
// answers and what was recorded. The S3 test sends good and bad Writes and then reads the entry
// list, where refused Writes appear with their status. The PCD test checks Boolean tokens given at
// construction or set later, and the zero results of the other members. Both count trace records
// at the end, so an added or removed call changes those numbers.
TEST(S3SaveStateTest, WritesAreRecordedWithTheirValuesAndOthersRefused) {
  ProtocolTestBed Bed;
  S3SaveState S3(Bed.Environment());
  EFI_S3_SAVE_STATE_PROTOCOL* Protocol = S3.Interface();
  UINT8 Byte = 0xB2;
  // Write is variadic, so the braces fix each argument's type. A bare literal would travel as int,
  // while the callee reads a 64-bit address and a UINTN count.
  EXPECT_EQ(Protocol->Write(Protocol, EFI_BOOT_SCRIPT_IO_WRITE_OPCODE, EfiBootScriptWidthUint8,
                            UINT64{0x1830}, UINTN{1}, &Byte),
            EFI_SUCCESS);
  const uint8_t Words[] = {0x78, 0x56, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE};
  // Bed.Buffer makes these eight bytes a known buffer, which lets the protocol bound its reads.
  // The values are read little-endian: 78 56 34 12 becomes 0x12345678.
  auto* Known = Bed.Buffer(Words);
  EXPECT_EQ(Protocol->Write(Protocol, EFI_BOOT_SCRIPT_MEM_WRITE_OPCODE, EfiBootScriptWidthUint32,
                            UINT64{0xFE000010}, UINTN{2}, Known),
            EFI_SUCCESS);
  // Refused: another opcode, a width beyond 64 bits, more values than the buffer holds.
  EXPECT_EQ(Protocol->Write(Protocol, EFI_BOOT_SCRIPT_IO_READ_WRITE_OPCODE, EfiBootScriptWidthUint8,
                            UINT64{0x80}, &Byte, &Byte),
            EFI_UNSUPPORTED);
  EXPECT_EQ(Protocol->Write(Protocol, EFI_BOOT_SCRIPT_IO_WRITE_OPCODE, UINT32{7}, UINT64{0x80},
                            UINTN{1}, &Byte),
            EFI_INVALID_PARAMETER);
  // Three 32-bit values need 12 bytes and the buffer holds 8. The entry is kept with no values,
  // not with the two that would fit.
  EXPECT_EQ(Protocol->Write(Protocol, EFI_BOOT_SCRIPT_MEM_WRITE_OPCODE, EfiBootScriptWidthUint32,
                            UINT64{0xFE000010}, UINTN{3}, Known),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Protocol->Label(Protocol, TRUE, TRUE, nullptr, "L"), EFI_UNSUPPORTED);

  const auto& Entries = S3.Entries();
  ASSERT_EQ(Entries.size(), 5u);
  EXPECT_EQ(Entries[0].OpCode, EFI_BOOT_SCRIPT_IO_WRITE_OPCODE);
  EXPECT_EQ(Entries[0].Width, EfiBootScriptWidthUint8);
  EXPECT_EQ(Entries[0].Address, 0x1830u);
  EXPECT_EQ(Entries[0].Values, std::vector<UINT64>{0xB2});
  EXPECT_EQ(Entries[1].Address, 0xFE000010u);
  EXPECT_EQ(Entries[1].Values, (std::vector<UINT64>{0x12345678, 0xDEADBEEF}));
  EXPECT_EQ(Entries[2].Status, EFI_UNSUPPORTED);
  EXPECT_EQ(Entries[2].OpCode, EFI_BOOT_SCRIPT_IO_READ_WRITE_OPCODE);
  EXPECT_EQ(Entries[3].Status, EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Entries[4].Values.empty());
  // The five Writes and the Label call make six, although Label adds no entry.
  EXPECT_EQ(Bed.Log.Count(TraceKind::Effect), 6u);
}

TEST(PcdProtocolTest, BooleansComeFromTheTokenMapAndEverythingElseReadsZero) {
  ProtocolTestBed Bed;
  PcdProtocol Pcd(Bed.Environment(), {{kPcdInvalidDimmPopulation, true}, {5, false}});
  PCD_PROTOCOL* Protocol = Pcd.Interface();
  EXPECT_EQ(Protocol->GetBool(kPcdInvalidDimmPopulation), TRUE);
  EXPECT_EQ(Protocol->GetBool(5), FALSE);
  EXPECT_EQ(Protocol->GetBool(450), FALSE); // unknown
  // SetBool works on the emulator's side, not through the protocol, and leaves no effect record.
  Pcd.SetBool(450, true);
  EXPECT_EQ(Protocol->GetBool(450), TRUE);
  EXPECT_EQ(Protocol->Get32(kPcdInvalidDimmPopulation), 0u);
  EXPECT_EQ(Protocol->GetPtr(1), nullptr);
  using Unprovided = UINTN(EFIAPI*)();
  // The slot has no typed signature, so it must be cast before the call.
  EXPECT_EQ(reinterpret_cast<Unprovided>(Protocol->Remaining[22])(), 0u);
  EXPECT_EQ(Bed.Log.Count(TraceKind::Unsupported), 1u);
  EXPECT_EQ(Bed.Log.Count(TraceKind::Effect), 4u); // one per GetBool
}

} // namespace
} // namespace emu
