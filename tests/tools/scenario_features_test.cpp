// Scenario features a capsule engineer reaches for, read from scenario text and booted, checked
// in the report: disks with several partitions, NVMe and MBR nodes and block-I/O-only handles;
// UCS-2 file names and directories of more than 4096 files; file contents from host files;
// firmware-management instances with several descriptors, per-call statuses and their own image
// check; fault rules aimed at a caller, an instance or an argument; raw HOBs and no HOB list.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/boot/boot_runner.h"
#include "platform/protocols/file_system/disk_part.h"
#include "tools/export.h"
#include "tools/report.h"
#include "tools/scenario_json.h"

namespace {

using Json = nlohmann::ordered_json;
using Bytes = std::vector<uint8_t>;

// The board's EC image type, and the file-capsule request of OsIndications.
constexpr const char* kEc = "5E1F3A2B-7C44-4D6E-9A10-0B2C3D4E5F60";
constexpr const char* kOsIndications =
    R"({"name": "OsIndications", "guid": "8BE4DF61-93CA-11D2-AA0D-00E098032B8C",
        "data": "04 00 00 00 00 00 00 00"})";

emu::board::Scenario Parse(const std::string& Text) {
  emu::board::Scenario Board;
  std::string Error;
  EXPECT_TRUE(dxe_tools::ParseScenario(Text, "features.json", &Board, &Error)) << Error;
  return Board;
}

struct Booted {
  std::vector<emu::board::BootResult> Results;
  Json Report;
};
Booted BootAndReport(const emu::board::Scenario& Board, unsigned Boots) {
  emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  Booted Out;
  Out.Results = Runner.BootAll(Boots);
  Out.Report = dxe_tools::BuildReport(Board, Out.Results);
  return Out;
}

const Json* VolumeNamed(const Json& Boot, const std::string& Name) {
  for (const auto& V : Boot["volumes"]) {
    if (V["name"] == Name) {
      return &V;
    }
  }
  return nullptr;
}

const emu::Variable* Variable(const emu::board::BootResult& Boot, std::u16string_view Name) {
  for (const auto& V : Boot.Variables) {
    if (V.Name == Name) {
      return &V;
    }
  }
  return nullptr;
}

std::string Hex(const Bytes& Data) {
  std::string Out;
  for (uint8_t B : Data) {
    char Two[4];
    std::snprintf(Two, sizeof(Two), "%02X ", B);
    Out += Two;
  }
  return Out;
}

TEST(DiskFeatures, PartitionsOfOneDiskNvmeAndMbrNodesAndABlockOnlyHandle) {
  const Json Boot = BootAndReport(Parse(std::string(R"({
    "variables": [)") + kOsIndications + R"(],
    "volumes": [
      {"name": "sys", "port": 0, "partition": {"number": 1, "size": "0x1000"}},
      {"name": "data", "port": 0,
       "partition": {"number": 2, "start": "0x1800", "size": "0x20000",
                     "signature": "11223344-5566-7788-99AA-BBCCDDEEFF00"},
       "files": [{"path": "\\EFI\\UpdateCapsule\\Flash.bin",
                  "hex": "8B A6 3C 4A 23 77 FB 48 80 3D 57 8C C1 FE C4 4D 1C 00 00 00 00 00 00 00 1C 00 00 00"}]},
      {"name": "fast", "bus": "nvme", "eui64": "01 02 03 04 05 06 07 08",
       "partition": {"format": "mbr", "signature": "0x12345678"}},
      {"name": "raw", "port": 1, "whole-disk": true, "file-system": false}
    ],
    "boot-options": [{"number": 1, "volume": "data"}],
    "boot-next": 1
  })"),
                                  1)
                        .Report["boots"][0];
  const std::pair<const char*, const char*> kPaths[] = {
      {"data", "PciRoot(0x0)/Pci(0x17,0x0)/Sata(0x0,0xFFFF,0x0)/"
               "HD(2,GPT,11223344-5566-7788-99AA-BBCCDDEEFF00,0x1800,0x20000)"},
      {"fast", "PciRoot(0x0)/Pci(0x1D,0x0)/NVMe(0x1,01-02-03-04-05-06-07-08)/"
               "HD(1,MBR,0x12345678,0x800,0x40000)"},
      {"raw", "PciRoot(0x0)/Pci(0x17,0x0)/Sata(0x1,0xFFFF,0x0)"}};
  for (const auto& [Name, Path] : kPaths) {
    const Json* V = VolumeNamed(Boot, Name);
    ASSERT_NE(V, nullptr) << Name;
    EXPECT_EQ((*V)["device-path"], Path);
    EXPECT_EQ((*V)["file-system"], std::string(Name) != "raw") << Name;
  }
  // The boot option's partition node found partition 2 of the disk, not partition 1.
  EXPECT_TRUE((*VolumeNamed(Boot, "sys"))["calls"].empty());
  EXPECT_FALSE((*VolumeNamed(Boot, "data"))["calls"].empty());
  EXPECT_EQ(Boot["ended-by"]["reset"], "warm"); // the flash image handed off
}

TEST(DiskFeatures, TheFlashImageRecordCarriesThePartitionNodeAsItStands) {
  emu::board::BootRunner Runner(Parse(std::string(R"({
    "variables": [)") + kOsIndications +
                                      R"(],
    "volumes": [
      {"name": "sys", "partition": {"number": 1}},
      {"name": "data", "port": 0,
       "partition": {"number": 3, "start": "0x1800", "size": "0x20000",
                     "signature": "11223344-5566-7788-99AA-BBCCDDEEFF00"},
       "files": [{"path": "\\EFI\\UpdateCapsule\\Flash.bin",
                  "hex": "8B A6 3C 4A 23 77 FB 48 80 3D 57 8C C1 FE C4 4D 1C 00 00 00 00 00 00 00 1C 00 00 00"}]}
    ],
    "boot-options": [{"number": 1, "volume": "data"}],
    "boot-next": 1
  })"),
                                {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  const emu::board::BootResult Result = Runner.Boot();
  const emu::Variable* Record = Variable(Result, u"FlashUpdateImageName");
  ASSERT_NE(Record, nullptr);
  ASSERT_EQ(Record->Data.size(), 560u);
  // The hard-drive node: type 4, subtype 1, length 42, partition 3 from block 0x1800 for 0x20000
  // blocks, the GUID signature in its byte order, GPT (2) with a GUID signature (2).
  const Bytes Node = {4,    1,    42,   0,    3,    0,    0,    0,    0x00, 0x18, 0,
                      0,    0,    0,    0,    0,    0x00, 0x00, 0x02, 0,    0,    0,
                      0,    0,    0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x88, 0x77, 0x99,
                      0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, 2,    2};
  EXPECT_EQ(Bytes(Record->Data.begin(), Record->Data.begin() + 42), Node);
}

TEST(FileFeatures, AUcs2NameIsDeliveredPastMoreThan4096OtherFiles) {
  const Booted Run = BootAndReport(Parse(std::string(R"({
    "variables": [)") + kOsIndications + R"(],
    "firmware-management": [{"image-type": ")" +
                                         kEc + R"("}],
    "volumes": [{"name": "disk0", "files": [
      {"path": "\\EFI\\UpdateCapsule\\f####.bin", "count": 5000, "size": 0},
      {"path": "\\EFI\\UpdateCapsule\\Mise à jour.cap",
       "capsule": {"fmp": {"payloads": [{"image-type": ")" +
                                         kEc + R"(", "image": "EC 01"}]}}}
    ]}],
    "boot-options": [{"number": 1, "volume": "disk0"}],
    "boot-next": 1
  })"),
                                   1);
  const Json& Boot = Run.Report["boots"][0];
  ASSERT_FALSE(Boot["capsule-results"].empty());
  EXPECT_EQ(Boot["capsule-results"][0]["name"], "Capsule0000");
  EXPECT_EQ(Boot["capsule-results"][0]["decoded"]["file-name"], "Mise à jour.cap");
  // The record holds the name in UCS-2: "à" is U+00E0.
  const emu::Variable* Record = Variable(Run.Results[0], u"Capsule0000");
  ASSERT_NE(Record, nullptr);
  const std::u16string Name = u"Mise \u00E0 jour.cap";
  ASSERT_GE(Record->Data.size(), 68 + 2 * (Name.size() + 1));
  EXPECT_EQ(
      std::u16string(reinterpret_cast<const char16_t*>(Record->Data.data() + 68), Name.size()),
      Name);
  // Every numbered file was listed and left (they are empty); the capsule file went.
  const Json& Files = (*VolumeNamed(Boot, "disk0"))["files"];
  size_t Numbered = 0;
  bool CapsuleLeft = false;
  for (const auto& F : Files) {
    const std::string Path = F["path"];
    Numbered += Path.rfind("\\EFI\\UpdateCapsule\\f", 0) == 0;
    CapsuleLeft = CapsuleLeft || Path.find("Mise") != std::string::npos;
  }
  EXPECT_EQ(Numbered, 5000u);
  EXPECT_FALSE(CapsuleLeft);
}

TEST(FileFeatures, ContentsFromAHostFileBesideTheScenario) {
  const std::filesystem::path Folder =
      std::filesystem::temp_directory_path() / ("dxe-host-file-" + std::to_string(::getpid()));
  std::filesystem::create_directories(Folder / "payloads");
  Bytes Big(1536 * 1024);
  for (size_t I = 0; I < Big.size(); I++) {
    Big[I] = static_cast<uint8_t>(I * 31 + I / 4096);
  }
  std::ofstream(Folder / "payloads" / "big.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(Big.data()), static_cast<std::streamsize>(Big.size()));
  std::ofstream(Folder / "board.json")
      << R"({"volumes": [{"files": [{"path": "\\big.bin", "file": "payloads/big.bin"}]}]})";
  emu::board::Scenario Board;
  std::string Error;
  ASSERT_TRUE(dxe_tools::LoadScenarioFile((Folder / "board.json").string(), &Board, &Error))
      << Error;
  const emu::FileNode* File =
      Board.Boots.at(0).Parts.Find<emu::board::DiskSet>()->Volumes.at(0).Image.Find(u"\\big.bin");
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(File->Data, Big);
  std::filesystem::remove_all(Folder);
}

// A signed image as the UEFI layout gives it: the monotonic count, a WIN_CERTIFICATE_UEFI_GUID
// (length, revision 0x0200, type 0x0EF1, the PKCS7 GUID 4AAFD29D-68DF-49EE-8AA9-347D375665A7,
// then the certificate data), then the payload, whose first u32 is its version.
Bytes Signed(uint8_t Count, uint8_t Version) {
  Bytes Out = {Count, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 0x00, 0x02, 0xF1, 0x0E};
  const Bytes Pkcs7 = {0x9D, 0xD2, 0xAF, 0x4A, 0xDF, 0x68, 0xEE, 0x49,
                       0x8A, 0xA9, 0x34, 0x7D, 0x37, 0x56, 0x65, 0xA7};
  Out.insert(Out.end(), Pkcs7.begin(), Pkcs7.end());
  Out.insert(Out.end(), {0xC0, 0xDE, Version, 0, 0, 0, 0xEC, 0x01});
  return Out;
}

TEST(FmpFeatures, SeveralDescriptorsStatusesPerCallAndTheInstancesOwnCheck) {
  const std::string Payload = R"({"image-type": ")" + std::string(kEc) + R"(", "image": ")";
  const Booted Run = BootAndReport(Parse(R"({
    "progress-display": true,
    "firmware-management": [{"name": "ec", "image-type": ")" +
                                         std::string(kEc) + R"(",
      "lowest-supported-version": 2,
      "further-descriptors": [{"image-type": "6A2B4C3D-8E55-4F7A-8B21-1C3D4E5F6071"}],
      "set-image-statuses": ["EFI_DEVICE_ERROR"],
      "checks-image": {"cert-data": "C0 DE", "last-monotonic-count": 4},
      "flash-block-size": 4}],
    "boots": [{"hobs": [{"capsule": {"fmp": {"payloads": [)" +
                                         Payload + Hex(Signed(5, 3)) + R"("},)" + Payload +
                                         Hex(Signed(6, 3)) + R"(", "image-index": 2},)" + Payload +
                                         Hex(Signed(7, 1)) + R"("}]}}}]}, {}]
  })"),
                                   2);
  const Json& Delivery = Run.Report["boots"][0];
  std::vector<std::string> Statuses;
  for (const auto& R : Delivery["capsule-results"]) {
    if (R["decoded"].contains("status")) {
      Statuses.push_back(R["decoded"]["status"]);
    }
  }
  // The first call takes its listed status; the second passes the check and goes to image 2; the
  // third is older than the lowest supported version.
  EXPECT_EQ(Statuses, (std::vector<std::string>{"EFI_DEVICE_ERROR", "EFI_SUCCESS", "EFI_ABORTED"}));
  const Json& Ec = Delivery["firmware-management"][0];
  EXPECT_EQ(Ec["descriptors"], 2);
  ASSERT_EQ(Ec["set-image"].size(), 3u);
  EXPECT_EQ(Ec["set-image"][2]["refused-because"],
            "version 1 below the lowest supported version 2");
  bool FailureShown = false;
  for (const auto& C : Delivery["progress-display"]) {
    FailureShown =
        FailureShown ||
        (C["box"] == "message" && C["message"] == "version 1 below the lowest supported version 2");
  }
  EXPECT_TRUE(FailureShown);
  // The device keeps what was written: image 2 holds the payload after the authentication header
  // at version 3, image 1 is untouched.
  const Json& Held = Run.Report["boots"][1]["firmware-management"][0]["images"];
  ASSERT_EQ(Held.size(), 2u);
  EXPECT_EQ(Held[0]["version"], 1);
  EXPECT_EQ(Held[0]["size"], 0);
  EXPECT_EQ(Held[1]["image-index"], 2);
  EXPECT_EQ(Held[1]["version"], 3);
  EXPECT_EQ(Held[1]["first-bytes"], "03000000EC01");
}

// The example of a signed update cut short mid-flash: after the loss the export holds the blocks
// written and says the image is half-written; after the next boot it holds the image whole.
TEST(FmpFeatures, TheExportHoldsTheDevicesImageHalfWrittenThenWhole) {
  emu::board::Scenario Board;
  std::string Error;
  ASSERT_TRUE(dxe_tools::LoadScenarioFile(DXE_SCENARIO_DIR "/signed-update-cut-mid-flash.json",
                                          &Board, &Error))
      << Error;
  const std::filesystem::path Out =
      std::filesystem::temp_directory_path() / ("dxe-fmp-export-" + std::to_string(::getpid()));
  auto Exported = [&](unsigned Boots) {
    const Booted Run = BootAndReport(Board, Boots);
    std::string Failure;
    EXPECT_TRUE(dxe_tools::WriteExport(Out.string(), Run.Results, Run.Report, &Failure)) << Failure;
    std::ifstream Image(Out / "fmp" / "ec" / "image-1.bin", std::ios::binary);
    Bytes Held{std::istreambuf_iterator<char>(Image), std::istreambuf_iterator<char>()};
    std::ifstream List(Out / "fmp" / "ec" / "images.json");
    return std::make_pair(Held, Json::parse(List)[0]);
  };
  const auto [Cut, CutInfo] = Exported(1);
  EXPECT_EQ(Cut, (Bytes{3, 0, 0, 0})); // the first 4-byte block
  EXPECT_EQ(CutInfo["half-written"], true);
  EXPECT_EQ(CutInfo["expected-size"], 12);
  EXPECT_EQ(CutInfo["last-attempt-status"], 1); // unsuccessful: the write never ended
  const auto [Whole, WholeInfo] = Exported(2);
  EXPECT_EQ(Whole, (Bytes{3, 0, 0, 0, 0xEC, 3, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(WholeInfo["version"], 3);
  EXPECT_EQ(WholeInfo["half-written"], false);
  EXPECT_EQ(WholeInfo["last-attempt-status"], 0);
  EXPECT_EQ(WholeInfo["last-monotonic-count"], 5);
  std::filesystem::remove_all(Out);
}

TEST(FaultFeatures, RulesAimedAtACallerAnArgumentAndAnInstance) {
  const Booted Run = BootAndReport(Parse(R"({
    "firmware-management": [{"name": "first", "image-type": ")" +
                                         std::string(kEc) + R"("},
                            {"name": "second", "image-type": ")" +
                                         std::string(kEc) + R"("}],
    "hobs": [{"capsule": {"fmp": {"payloads": [{"image-type": ")" +
                                         std::string(kEc) +
                                         R"(", "image": "EC"}]}}}],
    "faults": [
      {"service": "HandleProtocol", "caller": "DiskCapsuleDxe",
       "argument": "86C77A67-0B97-4633-A187-49104D0685C7", "status": "EFI_UNSUPPORTED"},
      {"service": "FMP.SetImage", "instance": "second", "status": "EFI_DEVICE_ERROR"},
      {"service": "SetVariable", "argument": "CapsuleLast", "status": "EFI_WRITE_PROTECTED"}]
  })"),
                                   1);
  const Json& Boot = Run.Report["boots"][0];
  std::vector<std::pair<std::string, std::string>> Injected;
  for (const auto& F : Boot["faults-injected"]) {
    Injected.emplace_back(F["service"], F["aimed-at"]);
    EXPECT_EQ(F["by"]["image"], "DiskCapsuleDxe");
  }
  EXPECT_EQ(Injected, (std::vector<std::pair<std::string, std::string>>{
                          {"HandleProtocol",
                           "caller DiskCapsuleDxe, argument 86C77A67-0B97-4633-A187-49104D0685C7"},
                          {"FMP.SetImage", "instance second"},
                          {"SetVariable", "argument CapsuleLast"}}));
  // The first instance was passed over, the second refused at its entry: no image was written,
  // the record carries the refusal, and CapsuleLast was not written.
  EXPECT_TRUE(Boot["firmware-management"][0]["set-image"].empty());
  EXPECT_TRUE(Boot["firmware-management"][1]["set-image"].empty());
  ASSERT_NE(Variable(Run.Results[0], u"Capsule0000"), nullptr);
  EXPECT_EQ(Boot["capsule-results"][0]["decoded"]["status"], "EFI_DEVICE_ERROR");
  EXPECT_EQ(Variable(Run.Results[0], u"CapsuleLast"), nullptr);
}

TEST(HobFeatures, RawRecordsAreHandedOverAsTheyStandAndShownInTheReport) {
  const Json Boot = BootAndReport(Parse(R"({"hobs": [
    {"raw": {"type": 2, "data": "00 11"}},
    {"raw": "0B 00 08 00 00 00 00 00"}
  ]})"),
                                  1)
                        .Report["boots"][0];
  ASSERT_FALSE(Boot["hob-list"].is_null());
  std::vector<std::pair<int, int>> Records;
  for (const auto& R : Boot["hob-list"]["records"]) {
    Records.emplace_back(R["type"], R["length"]);
  }
  // The hand-off HOB, the two records (the first padded to 8 bytes past its header), the end.
  EXPECT_EQ(Records, (std::vector<std::pair<int, int>>{{1, 56}, {2, 16}, {0xB, 8}, {0xFFFF, 8}}));
  EXPECT_TRUE(Boot["hob-list"]["malformed"].is_null());
  // A capsule HOB too short to hold its base address delivers nothing.
  EXPECT_TRUE(Boot["ended-by"].is_null());

  // A record of length 0 would walk in place for ever: the report says where the walk stops, and
  // the drivers' walks end too.
  const Json Stuck = BootAndReport(Parse(R"({"hobs": [{"raw": "0B 00 00 00 00 00 00 00"}]})"), 1)
                         .Report["boots"][0];
  EXPECT_EQ(Stuck["hob-list"]["malformed"], "a length below 8 bytes");
  EXPECT_TRUE(Stuck["ended-by"].is_null());
}

TEST(HobFeatures, ABootWithoutAHobListSkipsTheMemoryCapsules) {
  const Json Boot =
      BootAndReport(Parse(R"({"hob-list": false, "firmware-management": [{"image-type": ")" +
                          std::string(kEc) + R"("}],
    "hobs": [{"capsule": {"fmp": {"payloads": [{"image-type": ")" +
                          std::string(kEc) + R"(", "image": "EC"}]}}}]})"),
                    1)
          .Report["boots"][0];
  EXPECT_TRUE(Boot["hob-list"].is_null());
  EXPECT_TRUE(Boot["firmware-management"][0]["set-image"].empty());
  EXPECT_TRUE(Boot["ended-by"].is_null()); // the boot ran to its end
}

} // namespace
