// Pool a driver keeps on purpose: at the end of a boot, an allocation that its driver's own state
// still points at is long-lived, not leaked. The capsule driver remembers a flash image's name
// for the hand-off after its scan; that name ends the boot (a warm reset) as long-lived.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/boot/boot_runner.h"
#include "platform/protocols/file_system/disk_part.h"
#include "platform/text/efi_text.h"

namespace {

using emu::TraceKind;
using emu::board::Scenario;

EFI_GUID Guid(const char* Text) {
  EFI_GUID Parsed{};
  EXPECT_TRUE(emu::ParseGuid(Text, &Parsed)) << Text;
  return Parsed;
}

// A 32-byte flash-image capsule (GUID 4A3CA68B-7723-48FB-803D-578CC1FEC44D) left by the OS.
Scenario FlashImageBoard() {
  Scenario Board = emu::board::ReferenceBoard();
  Board.Boots.resize(1);
  std::vector<uint8_t> Capsule(32, 0);
  const EFI_GUID FlashImage = Guid("4A3CA68B-7723-48FB-803D-578CC1FEC44D");
  std::memcpy(Capsule.data(), &FlashImage, sizeof(FlashImage));
  Capsule[16] = 28;
  Capsule[24] = 32;
  Board.Variables.push_back({u"OsIndications",
                             Guid("8BE4DF61-93CA-11D2-AA0D-00E098032B8C"),
                             7,
                             {0x04, 0, 0, 0, 0, 0, 0, 0}});
  Board.Boots[0].Parts.Get<emu::board::DiskSet>().Volumes.at(0).Image.AddFile(
      u"\\EFI\\UpdateCapsule\\Firmware.bin", Capsule);
  return Board;
}

TEST(LongLivedPool, TheRememberedFlashImageNameIsKeptNotLeaked) {
  emu::board::BootRunner Runner(FlashImageBoard(), {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  auto Boot = Runner.Boot();
  ASSERT_TRUE(Boot.Reset.has_value() && Boot.Reset->Type == EfiResetWarm);
  auto Kept = Boot.Of(TraceKind::PoolLongLived);
  ASSERT_EQ(Kept.size(), 1u);
  EXPECT_EQ(Kept[0].Origin.Image, "DiskCapsuleDxe");
  EXPECT_EQ(Kept[0].Size, sizeof(u"Firmware.bin")); // the name, NUL-terminated UCS-2
  EXPECT_TRUE(Boot.Of(TraceKind::PoolLeak).empty());
}

TEST(LongLivedPool, ABootWithoutAFlashImageKeepsNothing) {
  Scenario Board = emu::board::ReferenceBoard();
  Board.Boots.resize(1);
  emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  auto Boot = Runner.Boot();
  EXPECT_TRUE(Boot.Of(TraceKind::PoolLongLived).empty());
  EXPECT_TRUE(Boot.Of(TraceKind::PoolLeak).empty());
}

} // namespace
