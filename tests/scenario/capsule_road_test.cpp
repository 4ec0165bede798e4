// The capsule road on the reference board's boot volume: capsule files by size and name, the
// record of a file whose instance has a device path, the backup written in pieces through the
// file protocol, an older longer backup, power lost in SetImage during a directory pass, a
// backup that cannot be deleted, and every firmware call of a file pass failed in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "platform/boot/boot_runner.h"
#include "platform/components/capsule_builder.h"
#include "platform/protocols/file_system/disk_part.h"
#include "platform/protocols/firmware_management/fmp_settings.h"
#include "platform/text/efi_text.h"
#include "tests/support/documented_guids.h"

namespace {

using emu::FmpObservations;
using emu::board::BootResult;
using emu::board::BootRunner;
using emu::board::FmpCapsuleParts;
using emu::board::FmpPayloadParts;
using emu::board::Scenario;
using emu::board::VolumeContents;
using Bytes = std::vector<uint8_t>;

EFI_GUID Guid(const char* Text) {
  EFI_GUID Parsed{};
  EXPECT_TRUE(emu::ParseGuid(Text, &Parsed)) << Text;
  return Parsed;
}
// The reference board's EC instance, the first of its two.
const EFI_GUID kEcImage = Guid("5E1F3A2B-7C44-4D6E-9A10-0B2C3D4E5F60");
const EFI_GUID kGlobal = Guid("8BE4DF61-93CA-11D2-AA0D-00E098032B8C");
const EFI_GUID kReport = Guid("39B68C46-F7FB-441B-B6EC-16B0F69821F3");
const EFI_GUID kFlashUpdate = Guid("A4EA2F68-5778-40AA-B1D7-600E6E16B3CC");

// An FMP capsule with one payload of Size bytes for the EC instance.
Bytes EcCapsule(size_t Size = 64) {
  FmpPayloadParts Payload{.ImageType = kEcImage, .Version = 3};
  for (size_t I = 0; I < Size; I++) {
    Payload.Image.push_back(static_cast<uint8_t>(I * 13 + 5));
  }
  return emu::board::BuildFmpCapsule({.Payloads = {Payload}});
}

// A capsule header of GUID Guid (text), HeaderSize 28, claiming Claimed bytes, padded to Size.
Bytes HeaderOnly(const char* GuidText, uint32_t Size, uint32_t Claimed) {
  EFI_GUID G = Guid(GuidText);
  Bytes File(reinterpret_cast<const uint8_t*>(&G), reinterpret_cast<const uint8_t*>(&G) + 16);
  for (uint32_t Word : {28u, 0u, Claimed}) {
    for (int I = 0; I < 4; I++) {
      File.push_back(static_cast<uint8_t>(Word >> (8 * I)));
    }
  }
  File.resize(Size, 0);
  return File;
}

// The reference board's first boot alone, on every boot, with bit 0x4 of OsIndications set.
Scenario Road() {
  Scenario Board = emu::board::ReferenceBoard();
  Board.Boots.resize(1);
  Board.Variables.push_back({u"OsIndications", kGlobal, 7, {0x04, 0, 0, 0, 0, 0, 0, 0}});
  return Board;
}
emu::VolumeImage& BootVolume(Scenario& Board, size_t Boot = 0) {
  return Board.Boots[Boot].Parts.Get<emu::board::DiskSet>().Volumes.at(0).Image;
}
const emu::VolumeImage& VolumeAfter(const BootResult& Boot) {
  return Boot.Parts.Find<VolumeContents>()->Volumes.at(0);
}
const emu::Variable* Find(const BootResult& Boot, std::u16string_view Name, const EFI_GUID& G) {
  for (const auto& V : Boot.Variables) {
    if (V.Name == Name && emu::SameGuid(V.Guid, G)) {
      return &V;
    }
  }
  return nullptr;
}
size_t SetImageCalls(const BootResult& Boot) {
  const auto* Seen = Boot.Parts.Find<FmpObservations>();
  return Seen == nullptr ? 0 : Seen->Calls.size();
}
uint64_t Le(const Bytes& Data, size_t Offset, size_t Size) {
  uint64_t Value = 0;
  for (size_t I = 0; I < Size; I++) {
    Value |= uint64_t{Data.at(Offset + I)} << (8 * I);
  }
  return Value;
}
std::u16string Ucs2At(const Bytes& Data, size_t Offset) {
  std::u16string Out;
  for (size_t I = Offset; I + 1 < Data.size() && (Data[I] | Data[I + 1]) != 0; I += 2) {
    Out += static_cast<char16_t>(Data[I] | (Data[I + 1] << 8));
  }
  return Out;
}
// The sizes of the writes to one file, in order, as the file protocol saw them.
std::vector<std::string> WritesTo(const BootResult& Boot, const std::string& Path) {
  std::vector<std::string> Sizes;
  for (const auto& R : Boot.Records) {
    std::string Prefix = "disk0 " + Path + " ";
    if (R.Service == "File.Write" && R.Detail.rfind(Prefix, 0) == 0) {
      Sizes.push_back(R.Detail.substr(Prefix.size()));
    }
  }
  return Sizes;
}

// Everything a boot's trace says went wrong, one line each.
std::vector<std::string> Problems(const BootResult& Boot) {
  std::vector<std::string> Found;
  for (const auto& R : Boot.Records) {
    if (R.Kind == emu::TraceKind::Breach || R.Kind == emu::TraceKind::Hang ||
        R.Kind == emu::TraceKind::PoolLeak || R.Kind == emu::TraceKind::PoolLeftOver) {
      Found.push_back(R.Service + ": " + R.Detail);
    }
  }
  return Found;
}

TEST(CapsuleRoad, CapsuleFilesBySizeAndName) {
  const std::u16string Dir = u"\\EFI\\UpdateCapsule\\";
  // 18 characters of "EFI/UpdateCapsule/" and a name of 237 make the longest path, 255.
  const std::u16string Name237 = std::u16string(233, u'f') + u".cap";
  const std::u16string Name238 = std::u16string(234, u'f') + u".cap";
  const char* kFlashGuid = "4A3CA68B-7723-48FB-803D-578CC1FEC44D";
  struct Case {
    const char* What;
    std::u16string Name;
    Bytes Contents;
    bool Stays;     // the file is on the volume after the boot
    bool Delivered; // a SetImage call, a record and a cold reset
    bool HandedOff; // FlashUpdateImageName and a warm reset
  } const Cases[] = {
      {"a whole FMP capsule", u"fw.cap", EcCapsule(), false, true, false},
      {"1000 bytes claiming 1200", u"fw.cap",
       HeaderOnly("6DCBD5ED-E82D-4C44-BDA1-7194199AD92A", 1000, 1200), false, false, false},
      {"1200 bytes claiming 1000", u"fw.cap",
       [] {
         Bytes Longer = EcCapsule(1000 - 28 - 16 - 48);
         Longer.resize(1200, 0x5A);
         return Longer;
       }(),
       false, false, false},
      {"27 bytes, shorter than a header", u"fw.cap", Bytes(27, 0xFF), false, false, false},
      {"an empty file", u"fw.cap", {}, true, false, false},
      {"a flash image named in 237 characters", Name237, HeaderOnly(kFlashGuid, 64, 64), true,
       false, true},
      {"a flash image named in 238 characters", Name238, HeaderOnly(kFlashGuid, 64, 64), true,
       false, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Scenario Board = Road();
    BootVolume(Board).AddFile(Dir + C.Name, C.Contents);
    BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
    BootResult Boot = Runner.Boot();
    // A reset leaves no pool behind; only a flash image's name is kept for the driver's life.
    if (C.Name.size() < 200) {
      EXPECT_EQ(Problems(Boot), std::vector<std::string>{});
    }
    const emu::FileNode* File = VolumeAfter(Boot).Find(Dir + C.Name);
    EXPECT_EQ(File != nullptr, C.Stays);
    if (File != nullptr) {
      EXPECT_EQ(File->Data, C.Contents);
    }
    EXPECT_EQ(SetImageCalls(Boot), C.Delivered ? 1u : 0u);
    EXPECT_EQ(Find(Boot, u"Capsule0000", kReport) != nullptr, C.Delivered);
    const emu::Variable* HandOff = Find(Boot, u"FlashUpdateImageName", kFlashUpdate);
    EXPECT_EQ(HandOff != nullptr, C.HandedOff);
    if (HandOff != nullptr) {
      EXPECT_EQ(Ucs2At(HandOff->Data, 42), u"EFI/UpdateCapsule/" + C.Name);
    }
    ASSERT_EQ(Boot.Reset.has_value(), C.Delivered || C.HandedOff);
    if (Boot.Reset) {
      EXPECT_EQ(Boot.Reset->Type, C.Delivered ? EfiResetCold : EfiResetWarm);
    }
  }
}

// A file of 6 characters delivered to an instance whose device path reads as 40 characters:
// 68 bytes of header, 14 of "fw.cap" and its NUL, 82 of the target and its NUL.
TEST(CapsuleRoad, TheRecordOfASixCharacterFileAndAFortyCharacterTargetIs164Bytes) {
  Scenario Board = Road();
  auto& Set = Board.Boots[0].Parts.Get<emu::FmpInstanceSet>();
  Set.DevicePathToText = true;
  // PciRoot(0x0) (ACPI, PNP0A03, UID 0), Pci(0x1C,0x0), Pci(0x10,0x0).
  Set.Instances.at(0).DevicePath = {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A,
                                    0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x06, 0x00,
                                    0x00, 0x1C, 0x01, 0x01, 0x06, 0x00, 0x00, 0x10};
  BootVolume(Board).AddFile(u"\\EFI\\UpdateCapsule\\fw.cap", EcCapsule());
  BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  BootResult Boot = Runner.Boot();
  const emu::Variable* Record = Find(Boot, u"Capsule0000", kReport);
  ASSERT_NE(Record, nullptr);
  ASSERT_EQ(Record->Data.size(), 164u);
  EXPECT_EQ(Le(Record->Data, 0, 4), 164u);
  EXPECT_EQ(Ucs2At(Record->Data, 68), u"fw.cap");
  EXPECT_EQ(Ucs2At(Record->Data, 82), u"PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x10,0x0)");
  EXPECT_EQ(Le(Record->Data, 162, 2), 0u);
}

// A capsule HOB of 10000 bytes is backed up in writes of 4096, 4096 and 1808 bytes; an older,
// longer backup left on the volume is removed first, so none of it follows the new one.
TEST(CapsuleRoad, TheBackupIsWrittenInPiecesOver) {
  struct Case {
    const char* What;
    Bytes OldBackup;
  } const Cases[] = {{"no backup before", {}},
                     {"an older backup of 12000 bytes", Bytes(12000, 0xEE)}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Scenario Board = Road();
    if (!C.OldBackup.empty()) {
      BootVolume(Board).AddFile(u"\\CapUptBkTemp", C.OldBackup);
    }
    Bytes Capsule = EcCapsule(10000 - 28 - 16 - 48);
    ASSERT_EQ(Capsule.size(), 10000u);
    Board.Boots.push_back(Board.Boots[0]); // the next boot: no HOB, no fault
    Board.Boots[0].Hobs.push_back({.What = emu::board::HobSpec::Capsule, .Data = Capsule});
    Board.Boots[0].Faults.push_back({"FMP.SetImage", 1, EFI_SUCCESS, true});
    BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
    BootResult Lost = Runner.Boot();
    EXPECT_EQ(WritesTo(Lost, "\\CapUptBkTemp"),
              (std::vector<std::string>{"4096 bytes", "4096 bytes", "1808 bytes"}));
    const emu::FileNode* Backup = VolumeAfter(Lost).Find(u"\\CapUptBkTemp");
    ASSERT_NE(Backup, nullptr);
    EXPECT_EQ(Backup->Data, Capsule) << "the older backup was removed first: no stale tail";

    // The next boot (the HOB gone with the power) reads the whole file back, deletes it and
    // delivers what its header describes.
    BootResult Next = Runner.Boot();
    const auto* Seen = Next.Parts.Find<FmpObservations>();
    ASSERT_NE(Seen, nullptr);
    ASSERT_EQ(Seen->Calls.size(), 1u);
    EXPECT_EQ(Seen->Calls[0].Image.size(), 10000u - 28 - 16 - 48);
    EXPECT_EQ(VolumeAfter(Next).Find(u"\\CapUptBkTemp"), nullptr);
    ASSERT_TRUE(Next.Reset.has_value());
    EXPECT_EQ(Next.Reset->Type, EfiResetCold);
  }
}

// A capsule HOB that is not an FMP capsule leaves the backup wanted, so a directory file's FMP
// capsule is backed up too. Power lost in its SetImage: the next boot delivers it from the
// backup (the OsIndications bit is already clear, so there is no scan) and the file stays on
// the volume for the operating system.
TEST(CapsuleRoad, PowerLostInSetImageOfAFileIsDeliveredFromTheBackup) {
  Scenario Board = Road();
  Bytes Capsule = EcCapsule();
  BootVolume(Board).AddFile(u"\\EFI\\UpdateCapsule\\fw.cap", Capsule);
  Board.Boots[0].Hobs.push_back(
      {.What = emu::board::HobSpec::Capsule,
       .Data = emu::board::BuildCapsule({.Guid = Guid("11111111-2222-3333-4444-555555555555")},
                                        Bytes(8, 0))});
  Board.Boots.push_back(Board.Boots[0]);
  Board.Boots[0].Faults.push_back({"FMP.SetImage", 1, EFI_SUCCESS, true});
  Board.Boots[1].Hobs.pop_back();
  BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  std::vector<BootResult> Boots = Runner.BootAll(3);

  ASSERT_TRUE(Boots[0].Reset.has_value() && Boots[0].Reset->PowerLoss);
  EXPECT_EQ(VolumeAfter(Boots[0]).Find(u"\\CapUptBkTemp")->Data, Capsule);
  EXPECT_NE(VolumeAfter(Boots[0]).Find(u"\\EFI\\UpdateCapsule\\fw.cap"), nullptr);

  ASSERT_TRUE(Boots[1].Reset.has_value());
  EXPECT_EQ(Boots[1].Reset->Type, EfiResetCold);
  EXPECT_EQ(SetImageCalls(Boots[1]), 1u);
  const emu::Variable* Record = Find(Boots[1], u"Capsule0000", kReport);
  ASSERT_NE(Record, nullptr);
  EXPECT_EQ(Ucs2At(Record->Data, 68), u""); // from the backup: no file name
  EXPECT_EQ(VolumeAfter(Boots[1]).Find(u"\\CapUptBkTemp"), nullptr);
  EXPECT_EQ(VolumeAfter(Boots[1]).Find(u"\\EFI\\UpdateCapsule\\fw.cap")->Data, Capsule);

  EXPECT_FALSE(Boots[2].Reset.has_value());
  EXPECT_EQ(SetImageCalls(Boots[2]), 0u);
}

// A backup whose Delete only warns, at every boot, is delivered once: its header is blanked
// before the delivery, so later boots delete (or try to) what is left, undelivered, and reach
// the end of the boot without resetting again.
TEST(CapsuleRoad, ABackupThatCannotBeDeletedIsDeliveredOnce) {
  Scenario Board = Road();
  Board.Variables.pop_back(); // no scan
  Bytes Capsule = EcCapsule();
  BootVolume(Board).AddFile(u"\\CapUptBkTemp", Capsule);
  for (uint64_t Call = 1; Call <= 4; Call++) {
    Board.Boots[0].Faults.push_back({"File.Delete", Call, EFI_WARN_DELETE_FAILURE, false});
  }
  Board.Boots.push_back(Board.Boots[0]);
  BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  std::vector<BootResult> Boots = Runner.BootAll(4);
  ASSERT_TRUE(Boots[0].Reset.has_value());
  EXPECT_EQ(Boots[0].Reset->Type, EfiResetCold);
  EXPECT_EQ(SetImageCalls(Boots[0]), 1u);
  for (size_t I = 1; I < Boots.size(); I++) {
    SCOPED_TRACE("boot " + std::to_string(I));
    EXPECT_FALSE(Boots[I].Reset.has_value());
    EXPECT_EQ(SetImageCalls(Boots[I]), 0u);
    EXPECT_EQ(Problems(Boots[I]), std::vector<std::string>{});
  }
  const emu::FileNode* Left = VolumeAfter(Boots.back()).Find(u"\\CapUptBkTemp");
  ASSERT_NE(Left, nullptr);
  EXPECT_EQ(Bytes(Left->Data.begin(), Left->Data.begin() + 28), Bytes(28, 0));
}

// Every firmware call of a boot whose pass delivers a directory file, failed in turn: no rule
// breached, nothing leaked (the scan's listing and file bytes included, at the cold reset), no
// hang, and no capsule file deleted before its delivery ended.
TEST(CapsuleRoad, EveryFailedCallOfAFilePassIsSurvivedCleanly) {
  Scenario Board = Road();
  Bytes Capsule = EcCapsule();
  BootVolume(Board).AddFile(u"\\EFI\\UpdateCapsule\\fw.cap", Capsule);
  std::map<std::string, uint64_t> Calls;
  {
    BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
    Runner.OnStep([&](emu::Firmware& Core, const emu::board::TimelineStep&) {
      for (const auto& [Service, Count] : Core.Faults().CallCounts()) {
        Calls[Service] = Count;
      }
    });
    BootResult Clean = Runner.Boot();
    ASSERT_EQ(SetImageCalls(Clean), 1u);
  }
  ASSERT_GT(Calls.count("File.Read"), 0u);
  size_t Boots = 0;
  for (const auto& [Service, Count] : Calls) {
    if (Service == "FreePool" || Service == "FreePages") {
      continue; // a refused free keeps its block; no caller can do anything about that
    }
    for (uint64_t Ordinal = 1; Ordinal <= Count; Ordinal++) {
      Scenario Failing = Board;
      Failing.Boots[0].Faults.push_back({Service, Ordinal, EFI_DEVICE_ERROR, false});
      BootRunner Runner(Failing, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
      BootResult Boot = Runner.Boot();
      Boots++;
      std::string Where = Service + " call " + std::to_string(Ordinal);
      EXPECT_EQ(Problems(Boot), std::vector<std::string>{}) << Where;
      const emu::FileNode* File = VolumeAfter(Boot).Find(u"\\EFI\\UpdateCapsule\\fw.cap");
      if (File == nullptr) {
        // Deleted only at the end of its delivery, just before the cold reset: after its payload
        // went to SetImage or its outcome (EFI_NOT_FOUND when no instance could be asked) was
        // recorded.
        bool Attempted = std::any_of(Boot.Records.begin(), Boot.Records.end(),
                                     [](const auto& R) { return R.Service == "FMP.SetImage"; });
        bool Recorded = Find(Boot, u"Capsule0000", kReport) != nullptr;
        EXPECT_TRUE(Attempted || Recorded) << Where << ": the file went undelivered";
      } else {
        EXPECT_EQ(File->Data, Capsule) << Where;
      }
    }
  }
  EXPECT_GT(Boots, 50u);
}

} // namespace
