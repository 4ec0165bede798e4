// The platform's capsule services as a boot shows them to the OS: OsIndicationsSupported, and the
// system resource table built from the firmware-management instances, each checked against the
// standard's layout (a 16-byte header, then 40-byte entries).
#include <gtest/gtest.h>

#include <cstring>

#include "platform/boot/boot_runner.h"
#include "platform/capsule_services/capsule_service_settings.h"
#include "platform/protocols/firmware_management/fmp_settings.h"
#include "platform/text/efi_text.h"

namespace {

using emu::board::BootResult;
using emu::board::Scenario;

EFI_GUID Guid(const char* Text) {
  EFI_GUID Parsed{};
  EXPECT_TRUE(emu::ParseGuid(Text, &Parsed)) << Text;
  return Parsed;
}
const EFI_GUID kGlobal = Guid("8BE4DF61-93CA-11D2-AA0D-00E098032B8C");
const EFI_GUID kTypeA = Guid("1A2B3C4D-0001-4E00-0102-030405060708");
const EFI_GUID kTypeB = Guid("1A2B3C4D-0002-4E00-0102-030405060709");

uint32_t Le32(const std::vector<uint8_t>& Bytes, size_t At) {
  return Bytes[At] | (Bytes[At + 1] << 8) | (Bytes[At + 2] << 16) |
         (static_cast<uint32_t>(Bytes[At + 3]) << 24);
}

BootResult BootWith(const std::vector<emu::FmpInstanceSpec>& Instances,
                    const emu::board::CapsuleServiceSettings& Settings = {}) {
  Scenario Board = emu::board::ReferenceBoard();
  Board.Boots.resize(1);
  Board.Boots[0].Parts.Get<emu::FmpInstanceSet>().Instances = Instances;
  Board.Boots[0].Parts.Get<emu::board::CapsuleServiceSettings>() = Settings;
  emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  return Runner.Boot();
}

TEST(CapsuleServices, TheResourceTableListsEachFirmwareClassOnce) {
  emu::FmpInstanceSpec A{.ImageType = kTypeA, .ImageVersion = 7};
  emu::FmpInstanceSpec SecondA{.ImageType = kTypeA, .HardwareInstance = 2, .ImageVersion = 9};
  emu::FmpInstanceSpec B{.ImageType = kTypeB, .DescriptorVersion = 1, .ImageVersion = 4};
  BootResult Boot = BootWith({A, SecondA, B});
  const auto& Table = Boot.Parts.Find<emu::board::CapsuleServiceObservations>()->Esrt;
  ASSERT_EQ(Table.size(), 16u + 2 * 40);
  EXPECT_EQ(Le32(Table, 0), 2u); // FwResourceCount
  EXPECT_EQ(Le32(Table, 4), 2u); // FwResourceCountMax
  EXPECT_EQ(Le32(Table, 8), 1u); // FwResourceVersion, a u64
  EXPECT_EQ(Le32(Table, 12), 0u);
  struct Expected {
    EFI_GUID Class;
    uint32_t Version, Lowest;
  };
  // The instance reports a lowest supported version of 1, which a version 1 descriptor lacks.
  const Expected Entries[] = {{kTypeA, 7, 1}, {kTypeB, 4, 0}};
  for (size_t I = 0; I < 2; I++) {
    const size_t At = 16 + 40 * I;
    EXPECT_EQ(std::memcmp(Table.data() + At, &Entries[I].Class, 16), 0) << I;
    EXPECT_EQ(Le32(Table, At + 16), 2u) << "device firmware";
    EXPECT_EQ(Le32(Table, At + 20), Entries[I].Version) << I;
    EXPECT_EQ(Le32(Table, At + 24), Entries[I].Lowest) << I;
    EXPECT_EQ(Le32(Table, At + 28), 0x00010000u) << "persist across reset";
  }
  // Installed in the configuration table for the OS.
  bool Installed = false;
  for (const auto& R : Boot.Of(emu::TraceKind::ConfigurationTable)) {
    Installed = Installed || emu::GuidText(R.Guid) == "B122A263-3661-4F68-9929-78F8B0D62180";
  }
  EXPECT_TRUE(Installed);
}

TEST(CapsuleServices, OsIndicationsSupportedIsVolatileAndSetFromTheScenario) {
  struct Case {
    uint64_t Value;
    bool Esrt;
  };
  for (const Case& C : {Case{0x1C, true}, Case{0x4, false}, Case{0, true}}) {
    BootResult Boot =
        BootWith({}, {.OsIndicationsSupported = C.Value, .SystemResourceTable = C.Esrt});
    const emu::Variable* Found = nullptr;
    for (const auto& V : Boot.Variables) {
      if (V.Name == u"OsIndicationsSupported" && emu::SameGuid(V.Guid, kGlobal)) {
        Found = &V;
      }
    }
    if (C.Value == 0) {
      EXPECT_EQ(Found, nullptr);
    } else {
      ASSERT_NE(Found, nullptr) << C.Value;
      EXPECT_EQ(Found->Attributes, 0x6u) << "boot-services and runtime access, not kept";
      ASSERT_EQ(Found->Data.size(), 8u);
      EXPECT_EQ(Found->Data[0], C.Value);
    }
    const auto& Seen = *Boot.Parts.Find<emu::board::CapsuleServiceObservations>();
    EXPECT_EQ(Seen.Esrt.empty(), !C.Esrt) << C.Value;
  }
}

} // namespace
