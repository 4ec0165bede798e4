// The built-in reference board: both drivers with the HOBs, variables and protocols of a typical
// client board, over three boots: an ordinary boot, after which the OS leaves an EC update as a
// capsule file on the boot volume; the boot that delivers it and resets cold; and the boot that
// shows its result record. docs/scenarios/reference-board.json describes the same board.
#include <algorithm>
#include <iterator>

#include "common/firmware_services/efi_runtime_services.h"
#include "platform/acpi/acpi_settings.h"
#include "platform/acpi/telemetry_hob.h"
#include "platform/boot/board_devices.h"
#include "platform/boot/scenario.h"
#include "platform/components/capsule_builder.h"
#include "platform/components/hob_records.h"
#include "platform/components/processor_hobs.h"
#include "platform/cpu/processor_board.h"
#include "platform/protocols/adapter_information/adapter_device_path.h"
#include "platform/protocols/adapter_information/adapter_settings.h"
#include "platform/protocols/file_system/disk_part.h"
#include "platform/protocols/firmware_management/fmp_settings.h"
#include "platform/protocols/sensor_hub_settings.h"
#include "platform/tpm/tpm_settings.h"

namespace emu::board {
namespace {

// 1 KiB of setup data; the board driver only copies it, so the contents are an arbitrary pattern.
std::vector<uint8_t> SetupData() {
  std::vector<uint8_t> Data(1024);
  for (size_t I = 0; I < Data.size(); ++I) {
    Data[I] = static_cast<uint8_t>((I * 7 + 1) & 0xFF);
  }
  return Data;
}

HobSpec GuidHob(const EFI_GUID& Name, std::vector<uint8_t> Data) {
  return {.What = HobSpec::Guid, .Name = Name, .Data = std::move(Data)};
}

std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> Pieces) {
  std::vector<uint8_t> Out;
  for (const auto& Piece : Pieces) {
    Out.insert(Out.end(), Piece.begin(), Piece.end());
  }
  return Out;
}

// An information block: health flag at byte 3, the type as record GUID at 4 to 19, then data.
AdapterInfoBlockSpec InformationBlock(const EFI_GUID& Type, uint8_t HealthFlag,
                                      std::vector<uint8_t> Data) {
  std::vector<uint8_t> Block(28, 0);
  Block[3] = HealthFlag;
  const auto* Guid = reinterpret_cast<const uint8_t*>(&Type);
  std::copy(Guid, Guid + sizeof(Type), Block.begin() + 4);
  Block.insert(Block.end(), Data.begin(), Data.end());
  return {.Type = Type, .Data = std::move(Block)};
}

// The LAN controller reports two telemetry entries, its boot-time record (first information
// type: the boot-time fields, then 32 bytes that the firmware inventory replaces) and a link
// record that asks to be kept as a hardware error record; the NVMe drive two healthy records.
AdapterSet Adapters() {
  AdapterSpec Lan{.Name = "LAN",
                  .DevicePath = Joined({PciRootNode(0), PciNode(0x1F, 6), EndNode()})};
  std::vector<uint8_t> Entries = {0, 0, 2, 0};
  for (const auto& Entry : {EncodeTelemetryEntry({0x11, 0x00, 0x01}, u"link up 1000 Mb/s"),
                            EncodeTelemetryEntry({0x12, 0x00, 0x01}, u"PHY 0x0141 ready")}) {
    Entries.insert(Entries.end(), Entry.begin(), Entry.end());
  }
  Lan.Blocks = {{.Type = gTelemetryEntryInfoGuid, .Data = Entries},
                InformationBlock(gTelemetryInfoType0Guid, 1, std::vector<uint8_t>(64, 0)),
                InformationBlock(gTelemetryInfoType1Guid, 0, {0x01, 0x00, 0xE8, 0x03, 0, 0, 0, 0})};
  AdapterSpec Nvme{.Name = "NVMe",
                   .DevicePath = Joined({PciRootNode(0), PciNode(0x1D, 0), EndNode()})};
  Nvme.Blocks = {InformationBlock(gTelemetryInfoType2Guid, 1, std::vector<uint8_t>(16, 0x5A)),
                 InformationBlock(gTelemetryInfoType3Guid, 1, {0x28, 0x00, 0x00, 0x00})};
  for (AdapterSpec* A : {&Lan, &Nvme}) {
    for (const auto& Block : A->Blocks) {
      A->SupportedTypes.push_back(Block.Type);
    }
  }
  return {.Adapters = {Lan, Nvme}};
}

// "MotherBoardHealth" as earlier boots left it: an average of 1.0 s over 9 boots.
std::vector<uint8_t> MotherBoardHealth() {
  std::vector<uint8_t> Data(16, 0);
  const uint64_t Average = 1'000'000'000;
  for (size_t I = 0; I < 8; I++) {
    Data[I] = static_cast<uint8_t>(Average >> (8 * I));
  }
  Data[8] = 9;
  return Data;
}

// "PchSetup" with the sensor-hub request (byte 1561) set, as setup leaves it after a change.
std::vector<uint8_t> PchSetupData() {
  std::vector<uint8_t> Data(1734, 0);
  Data[1561] = 1;
  return Data;
}

// One package's caches: L1 32 KiB 12-way, L2 1280 KiB 16-way, L3 24 MiB 12-way; enabled,
// internal, write-back (configuration 0x0180 with the level - 1 in bits 2:0).
void AddCaches(BootSpec& Boot, uint16_t Processor) {
  const struct {
    uint16_t Level;
    uint16_t KiB;
    uint8_t Ecc, Type, Associativity;
    const char* Name;
  } Caches[] = {{1, 32, 0x04, 0x04, 0x09, "L1 Cache"},
                {2, 1280, 0x05, 0x05, 0x08, "L2 Cache"},
                {3, 24576, 0x05, 0x05, 0x09, "L3 Cache"}};
  for (const auto& C : Caches) {
    CacheHobSpec Cache{.ProcessorIndex = Processor,
                       .SocketDesignation = 1,
                       .CacheConfiguration = static_cast<uint16_t>(0x0180 | (C.Level - 1)),
                       .MaximumCacheSize = C.KiB,
                       .InstalledSize = C.KiB,
                       .SupportedSramType = 0x0020,
                       .CurrentSramType = 0x0020,
                       .ErrorCorrectionType = C.Ecc,
                       .SystemCacheType = C.Type,
                       .Associativity = C.Associativity,
                       .MaximumCacheSize2 = C.KiB,
                       .InstalledCacheSize2 = C.KiB,
                       .Strings = {C.Name}};
    Boot.Hobs.push_back(GuidHob(gCacheInfoHobGuid, EncodeCacheHobData(Cache)));
  }
}

// One package of two cores: the first lists its manufacturer first, the second its version.
HobSpec ProcessorHob(uint16_t Processor) {
  ProcessorHobSpec P{.ProcessorIndex = Processor,
                     .ProcessorType = 0x03,      // central processor
                     .ProcessorFamily2 = 0x00C6, // Core i7
                     .ManufacturerFirst = static_cast<uint8_t>(Processor == 0),
                     .ProcessorId = 0xBFEBFBFF000906EA,
                     .VersionFirst = static_cast<uint8_t>(Processor != 0),
                     .Voltage = 0x8B, // 1.1 V
                     .ExternalClock = 100,
                     .MaxSpeed = 4900,
                     .CurrentSpeed = 3600,
                     .Status = 0x41, // populated, enabled
                     .ProcessorUpgrade = 0x01,
                     .CoreCount = 2,
                     .CoresEnabled = 2,
                     .ThreadCount = 2,
                     .ProcessorCharacteristics = 0x00FC};
  const std::string Manufacturer = "Contoso Silicon";
  const std::string Version = "Contoso Core X7-9700 @ 3.60GHz";
  P.Strings =
      Processor == 0 ? std::vector{Manufacturer, Version} : std::vector{Version, Manufacturer};
  return GuidHob(gProcessorInfoHobGuid, EncodeProcessorHobData(P));
}

constexpr EFI_GUID kEcFirmware = {
    0x5E1F3A2B, 0x7C44, 0x4D6E, {0x9A, 0x10, 0x0B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60}};
// Capsules of the board's settings, which the board's own handler takes (and declares).
constexpr EFI_GUID kBoardSettingsCapsule = {
    0xFB552191, 0xE3C8, 0x4E76, {0x8E, 0xFD, 0x1D, 0xD5, 0xAC, 0x6F, 0xD6, 0x33}};
constexpr uint32_t kNvBsRt =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// The EC update the OS leaves: one version 3 payload of 256 bytes for the EC instance.
std::vector<uint8_t> EcUpdateCapsule() {
  FmpPayloadParts Payload{.ImageType = kEcFirmware, .Version = 3, .ImageIndex = 1};
  for (size_t I = 0; I < 256; ++I) {
    Payload.Image.push_back(static_cast<uint8_t>(0xEC ^ I));
  }
  return BuildFmpCapsule({.Header = {.Flags = kCapsulePersistAcrossReset}, .Payloads = {Payload}});
}

} // namespace

Scenario ReferenceBoard() {
  BootSpec Boot;
  SystemInformation System{
      .Manufacturer = "Contoso Computing",
      .ProductName = "CX-7 Client Board",
      .Version = "Rev 1.02",
      .SerialNumber = "CX7-2614-00421",
      .SkuNumber = "CX7-STD",
      .Family = "CX Desktop",
      .Uuid = {0x4C4C4544, 0x0042, 0x3510, {0x80, 0x36, 0xB4, 0xC0, 0x4F, 0x43, 0x4E, 0x32}},
      .WakeUpType = 6};
  BaseboardInformation Baseboard{.Manufacturer = "Contoso Computing",
                                 .Product = "CX7-MB",
                                 .Version = "A02",
                                 .SerialNumber = "MB7-88231-0042",
                                 .AssetTag = "Not Specified",
                                 .LocationInChassis = "Main Board Slot",
                                 .FeatureFlags = 0x09, // hosting board, replaceable
                                 .ChassisHandle = 0x0003,
                                 .BoardType = 0x0A};
  Boot.Hobs.push_back(
      GuidHob(gSmbiosRecordHobGuid, EncodeSmbiosRecord(SystemInformationRecord(System))));
  Boot.Hobs.push_back(
      GuidHob(gSmbiosRecordHobGuid, EncodeSmbiosRecord(BaseboardRecord(Baseboard))));
  Boot.Hobs.push_back(GuidHob(gFviRecordHobGuid, EncodeFviHobData({
                                                     {"Reference Code", "", 12, 0, 45, 0},
                                                     {"ME Firmware", "Consumer", 16, 1, 25, 1456},
                                                     {"Microcode", "000000F0", 0, 0, 0, 0xF0},
                                                 })));
  Boot.Hobs.push_back(GuidHob(gFviRecordHobGuid, EncodeFviHobData({
                                                     {"EC Firmware", "", 1, 20, 0, 0},
                                                     {"PD Controller", "Port 0", 3, 4, 1, 17},
                                                 })));
  Boot.Hobs.push_back(
      GuidHob(gTelemetryHobGuid, EncodeTelemetryHob({0x01, 0x00, 0x10}, u"CPU0 package thermal")));
  Boot.Hobs.push_back(
      GuidHob(gTelemetryHobGuid, EncodeTelemetryHob({0x02, 0x00, 0x20}, u"DIMM A1 ECC")));
  // Four processors; RAM in [0, 3 GiB) and [4 GiB, 18 GiB), MMIO in [3 GiB, 4 GiB) and from
  // 256 GiB, where the graphics aperture lies.
  ProcessorBoard& Processors = Boot.Parts.Get<ProcessorBoard>();
  Processors.Count = 4;
  // Two packages of two cores each, with their caches described before them.
  AddCaches(Boot, 0);
  AddCaches(Boot, 1);
  Boot.Hobs.push_back(ProcessorHob(0));
  Boot.Hobs.push_back(ProcessorHob(1));
  Boot.Hobs.push_back(GuidHob(gHighMmioHobGuid, {1, 0, 0, 0}));
  // ACPI with an FPDT: the loader started 2.4 s into this boot, well above the 1.0 s average, so
  // exit boot services flags the boot as slow and stores the LAN's boot-time record.
  Boot.Parts.Get<AcpiSettings>().RsdpRevision = 2;
  Boot.Parts.Get<AcpiSettings>().OsLoaderStartImageStartNs = 2'400'000'000ULL;
  Boot.Parts.Get<AdapterSet>() = Adapters();
  Boot.Pcds[449] = 0; // PcdInvalidDimmPopulation
  Boot.Connected = DriversConnected::Once;
  // The updatable devices: the embedded controller and the USB-C PD controller.
  auto& Updatable = Boot.Parts.Get<FmpInstanceSet>();
  Updatable.ProgressDisplay = true;
  Updatable.Instances.push_back(
      {.ImageType = kEcFirmware,
       .ImageName = u"EC Firmware",
       .VersionName = u"1.20",
       .PackageName = u"EC Firmware",
       .ProgressCalls = 4,
       .LastUpdateTime = std::vector<uint8_t>{0xEA, 0x07, 11, 2, 14, 5, 0, 0, 0, 0, 0, 0, 0xFF,
                                              0x07, 0, 0}}); // 2026-11-02 14:05:00
  Updatable.Instances.push_back(
      {.ImageType = {0x6A2B4C3D, 0x8E55, 0x4F7A, {0x8B, 0x21, 0x1C, 0x3D, 0x4E, 0x5F, 0x60, 0x71}},
       .ImageName = u"PD Controller",
       .VersionName = u"3.4.1",
       .PackageName = u"PD Controller",
       .ProgressCalls = 2});
  Updatable.Handlers.push_back({.Guid = kBoardSettingsCapsule});
  // The PCH devices: the LAN controller with a PHY that answers, a flash with a LAN region, the
  // PMC with its data-block registers (eight groups of six from 0x1000, 48 bytes apart).
  BoardDeviceSet& Devices = Boot.Parts.Get<BoardDeviceSet>();
  Devices.Ethernet.emplace();
  Devices.Flash.emplace();
  Devices.Pmc.emplace();
  for (uint32_t Group = 0; Group < 8; ++Group) {
    for (uint32_t Index = 0; Index < 6; ++Index) {
      Devices.Pmc->Registers[0x1000 + 48 * Group + 4 * Index] = 0x00C0FFEE + 16 * Group + Index;
    }
  }
  Devices.PlatformNvsArea = true;
  // A TPM 2.0 with SHA-1 and SHA-256 banks behind EFI_TCG2_PROTOCOL.
  Boot.Parts.Get<TpmSettings>().Kind = TpmKind::Tpm20;
  // The network and graphics drivers' components, and the firmware mailbox to the sensor hub.
  Boot.Protocols.PxeBaseCode = true;
  Boot.Protocols.UndiVersion = 0x0119020A; // 1.25.2, build 10
  Boot.Protocols.GopVersion = u"21.0.1058";
  Boot.Parts.Get<SensorHubSettings>().Mailbox.emplace();
  // The boot volume: the OS's partition on SATA port 0, which Boot0001 leads to.
  DiskVolume BootVolume;
  BootVolume.Image.Name = "disk0";
  BootVolume.Image.AddFile(u"\\EFI\\Boot\\BOOTX64.EFI", std::vector<uint8_t>(4096, 0));
  BootVolume.Placement = PlacementOf(0, true);
  Boot.Parts.Get<DiskSet>().Volumes.push_back(BootVolume);

  Scenario Board;
  Board.Name = "reference board";
  Board.Variables.push_back(
      {u"Setup", gSetupVariableGuid,
       EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
       SetupData()});
  Board.Variables.push_back(
      {u"MotherBoardHealth", gMotherBoardHealthVariableGuid,
       EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
       MotherBoardHealth()});
  Board.Variables.push_back({u"PchSetup", gPchSetupVariableGuid,
                             EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS,
                             PchSetupData()});
  Board.Variables.push_back(
      BootOptionFor(1, u"OS Boot Manager", BootVolume.Placement, BootOptionForm::HardDrive));
  Board.Variables.push_back(BootNumbers(u"BootOrder", {1}));
  // After the first boot the OS leaves the EC update and asks for file capsule delivery.
  BootSpec Update = Boot;
  OsHandover& Left = Update.Parts.Get<DiskSet>().LeftByOs;
  Left.Files.push_back({"disk0", u"\\EFI\\UpdateCapsule\\EcUpdate.cap", EcUpdateCapsule()});
  Left.Variables.push_back(
      {u"OsIndications", EFI_GLOBAL_VARIABLE, kNvBsRt, {0x04, 0, 0, 0, 0, 0, 0, 0}});
  Board.Boots.push_back(Boot);
  Board.Boots.push_back(std::move(Update));
  Board.Boots.push_back(std::move(Boot));
  return Board;
}

} // namespace emu::board
