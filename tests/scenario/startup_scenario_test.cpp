// Both drivers' start-up booted on the emulated platform: the POST codes around the board's main
// stage, SMBIOS records from HOBs in HOB order, the ready-to-boot revision gate, a board without
// SMBIOS, the "Setup" write-back limit and when the capsule pass runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "common/firmware_services/efi_boot_services.h"
#include "platform/boot/boot_runner.h"
#include "platform/components/hob_records.h"
#include "tests/support/documented_guids.h"

namespace {

using emu::TraceKind;
using emu::TraceRecord;
using emu::board::BootResult;
using emu::board::Scenario;
using Bytes = std::vector<uint8_t>;

// Doubles as the first byte of the FVI records built below and as the trace value that sorts an
// SMBIOS add into the second stage.
constexpr uint8_t kFviType = 0xDD;

// Each call starts from a new reference board, so nothing a case changes reaches the next one.
// Change runs before the runner is built, because the runner is given the finished scenario. With
// no argument the std::function is empty, and calling it would throw, hence the test before the
// call.
BootResult BootBoard(const std::function<void(Scenario&)>& Change = {}) {
  Scenario Board = emu::board::ReferenceBoard();
  if (Change) {
    Change(Board);
  }
  emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  return Runner.Boot();
}

// Walks the half-open range FirstRecord to EndRecord of the named step. A step that is not in the
// timeline gives an empty list, the same result as a step without matches, so an expected count of
// 0 does not prove that the step took place.
std::vector<TraceRecord> RecordsIn(const BootResult& Boot, const char* Step, TraceKind Kind,
                                   const char* Image) {
  std::vector<TraceRecord> Found;
  const emu::board::TimelineStep* At = Boot.Step(Step);
  if (At == nullptr) {
    return Found;
  }
  for (size_t I = At->FirstRecord; I < At->EndRecord; I++) {
    if (Boot.Records[I].Kind == Kind && Boot.Records[I].Origin.Image == Image) {
      Found.push_back(Boot.Records[I]);
    }
  }
  return Found;
}

size_t Count(const std::vector<TraceRecord>& Records,
             const std::function<bool(const TraceRecord&)>& If) {
  return std::count_if(Records.begin(), Records.end(), If);
}

// A byte comparison is enough: the fields of an EFI_GUID (4, 2, 2 and 8 bytes) fill its 16 bytes
// without padding.
bool SameGuid(const EFI_GUID& Left, const EFI_GUID& Right) {
  return std::memcmp(&Left, &Right, sizeof(EFI_GUID)) == 0;
}

TEST(BoardStartupBoot, PostCodesBracketTheMainStageAfterTheStartUpStall) {
  // Without the HOB the first POST code must wait for the stall and falls between 101.69 and 110
  // microseconds; with the frequency handed over it has to appear within the first 5 microseconds.
  const struct {
    bool TscHob;
    uint64_t MinNs, MaxNs; // when the first POST code is written
  } Cases[] = {{false, 101'690, 110'000}, {true, 0, 5'000}};
  for (const auto& Case : Cases) {
    BootResult Boot = BootBoard([&](Scenario& S) {
      if (Case.TscHob) {
        S.Boots[0].TscFrequencyHz = 2'400'000'000;
      }
    });
    SCOPED_TRACE(Case.TscHob ? "with the TSC-frequency HOB" : "without it");
    // Fatal on purpose: the checks below index both entries.
    ASSERT_EQ(Boot.PostCodes.size(), 2u);
    EXPECT_EQ(Boot.PostCodes[0].Value, 0x00);
    EXPECT_EQ(Boot.PostCodes[1].Value, 0x7F);
    EXPECT_GE(Boot.PostCodes[0].TimeNs, Case.MinNs);
    EXPECT_LE(Boot.PostCodes[0].TimeNs, Case.MaxNs);
    // HOB-handed structures come from the first stage, FVI, cache (7) and processor (4) records
    // from the second; the platform's own FVI record comes later, once the drivers are connected.
    for (const TraceRecord& Add : Boot.Of(TraceKind::Effect)) {
      // Keeps the successful adds with no callback as origin, those made while a driver's entry
      // point runs. An add from a callback can come after the second POST code and would break the
      // upper bound.
      if (Add.Service != "SMBIOS.Add" || Add.Status != EFI_SUCCESS ||
          !Add.Origin.Callback.empty()) {
        continue;
      }
      if (Add.Value == kFviType || Add.Value == 7 || Add.Value == 4) {
        // Both bounds include equality, so an add at the same nanosecond as a POST code still
        // counts as inside the main stage. The first-stage check below is strict.
        EXPECT_GE(Add.TimeNs, Boot.PostCodes[0].TimeNs);
        EXPECT_LE(Add.TimeNs, Boot.PostCodes[1].TimeNs);
      } else {
        EXPECT_LT(Add.TimeNs, Boot.PostCodes[0].TimeNs);
      }
    }
  }
}

// The HOBs alternate between the two kinds, but the table does not: the SMBIOS records come out
// first and the FVI records after them, since they belong to different stages. HOB order holds
// within each kind.
TEST(BoardStartupBoot, PublishesHobRecordsInHobOrder) {
  using emu::board::HobSpec;
  const Bytes SmbiosA = emu::board::EncodeSmbiosRecord({0x80, 0, {1, 2}, {"first"}});
  const Bytes SmbiosB = emu::board::EncodeSmbiosRecord({0x81, 0, {}, {}});
  const Bytes FviA = emu::board::EncodeFviHobData({{"Alpha", "", 1, 2, 3, 4}});
  const Bytes FviB =
      emu::board::EncodeFviHobData({{"Beta", "b", 5, 6, 7, 8}, {"Gamma", "", 0, 0, 0, 9}});
  BootResult Boot = BootBoard([&](Scenario& S) {
    // Assigning the list drops the reference board's own HOBs, which the exact structure count
    // below depends on.
    S.Boots[0].Hobs = {
        {HobSpec::Guid, documented::FviRecordHob, FviA},
        {HobSpec::Guid, documented::SmbiosRecordHob, SmbiosA},
        {HobSpec::Guid, documented::FviRecordHob, FviB},
        {HobSpec::Guid, documented::SmbiosRecordHob, SmbiosB},
    };
  });
  // An FVI record is a new header, then the HOB data from its count on.
  auto FviRecord = [](const Bytes& Data) {
    // Replaces the first four bytes of the HOB data with type, length and a zero handle. The
    // length covers the entries but not the strings: one entry gives 5 + 7 = 12, the two of FviB
    // give 5 + 14 = 19. The count byte at offset 4 stays at offset 4.
    Bytes Record = {kFviType, static_cast<uint8_t>(5 + 7 * Data[4]), 0, 0};
    Record.insert(Record.end(), Data.begin() + 4, Data.end());
    return Record;
  };
  const std::vector<Bytes> Expected = {SmbiosA, SmbiosB, FviRecord(FviA), FviRecord(FviB)};
  // Then the board's own FVI record of twelve entries (5 + 7 x 12 bytes), once drivers connect.
  ASSERT_EQ(Boot.Smbios.size(), Expected.size() + 1);
  for (size_t I = 0; I < Expected.size(); I++) {
    // A copy, so that the handle can be cleared to match the zero handle of the expected bytes.
    Bytes Stored = Boot.Smbios[I].Bytes;
    Stored[2] = Stored[3] = 0; // the handle is the protocol's
    EXPECT_EQ(Stored, Expected[I]) << "structure " << I;
  }
  EXPECT_EQ(Boot.Smbios.back().Bytes[0], kFviType);
  EXPECT_EQ(Boot.Smbios.back().Bytes[1], 89);
}

// The two revisions are neighbours on either side of the limit: 0x0001FFFF is the last that gets
// no callback, 0x00020000 the first that gets both.
TEST(BoardStartupBoot, ReadyToBootCallbacksNeedARevision2SystemTable) {
  const std::pair<uint32_t, size_t> Cases[] = {{0x0001FFFF, 0}, {0x00020000, 2}};
  for (const auto& [Revision, Callbacks] : Cases) {
    // A plain local for the lambda to capture, as not every compiler accepts a structured binding
    // there.
    uint32_t Wanted = Revision;
    BootResult Boot = BootBoard([&](Scenario& S) { S.Boots[0].SystemTableRevision = Wanted; });
    auto Created = Boot.Of(TraceKind::EventCreated);
    EXPECT_EQ(Count(Created,
                    [](const TraceRecord& R) {
                      return R.Origin.Image == "BoardInitDxe" &&
                             SameGuid(R.Guid, EFI_EVENT_GROUP_READY_TO_BOOT);
                    }),
              Callbacks)
        << std::hex << Revision;
    // Creation alone does not show that the events fire, so the runs are counted too. The case
    // with 2 also proves the step name right, which the case with 0 could not.
    EXPECT_EQ(RecordsIn(Boot, "ready to boot", TraceKind::CallbackRun, "BoardInitDxe").size(),
              Callbacks)
        << std::hex << Revision;
  }
}

// The event and callback counts are compared with a reference boot instead of fixed numbers, so
// the test still holds when the driver gains another callback.
TEST(BoardStartupBoot, WithoutSmbiosTheDriverStaysLoadedWithEverythingArmed) {
  auto Armed = [](const BootResult& Boot) {
    return Count(Boot.Of(TraceKind::EventCreated),
                 [](const TraceRecord& R) { return R.Origin.Image == "BoardInitDxe"; });
  };
  BootResult Reference = BootBoard();
  BootResult Boot = BootBoard([](Scenario& S) { S.Boots[0].Protocols.Smbios = false; });
  auto Image = std::find_if(Boot.Images.begin(), Boot.Images.end(),
                            [](const emu::ImageInfo& I) { return I.Name == "BoardInitDxe"; });
  // Must stop the test here, as the next check dereferences the iterator.
  ASSERT_NE(Image, Boot.Images.end());
  EXPECT_EQ(Image->EntryStatus, EFI_SUCCESS)
      << "a failing entry would unload it under its callbacks";
  EXPECT_EQ(Armed(Boot), Armed(Reference));
  EXPECT_TRUE(Boot.Smbios.empty());
  EXPECT_EQ(RecordsIn(Boot, "end of DXE", TraceKind::CallbackRun, "BoardInitDxe").size(),
            RecordsIn(Reference, "end of DXE", TraceKind::CallbackRun, "BoardInitDxe").size());
}

TEST(BoardStartupBoot, WritesSetupBackUpTo2992Bytes) {
  // 2992 bytes is the largest size written back and 2993 the first one skipped; the third case
  // shows that a fitting size is not written unless the HOB asks for it.
  const struct {
    size_t Size;
    bool Asked;
    size_t Writes;
  } Cases[] = {{2992, true, 1}, {2993, true, 0}, {2992, false, 0}};
  for (const auto& Case : Cases) {
    BootResult Boot = BootBoard([&](Scenario& S) {
      // Relies on "Setup" being the first variable of the reference board. Only its data is
      // replaced; name, GUID and attributes stay.
      S.Variables[0].Data.assign(Case.Size, 0x5A);
      if (Case.Asked) {
        // The HOB carries no data: its presence is the whole request.
        S.Boots[0].Hobs.push_back({emu::board::HobSpec::Guid, documented::SetupRewriteHob, {}});
      }
    });
    auto Written = Boot.Of(TraceKind::VariableWritten);
    EXPECT_EQ(Count(Written,
                    [](const TraceRecord& R) {
                      return R.Origin.Image == "BoardInitDxe" && R.Name == u"Setup";
                    }),
              Case.Writes)
        << Case.Size << (Case.Asked ? " asked" : " not asked");
  }
}

// An interface installed before the driver loads starts no pass; each installation after that
// starts one, so Twice gives 2.
TEST(CapsuleDriverBoot, RunsOnePassPerInstallationAfterLoad) {
  using emu::board::DriversConnected;
  const std::pair<DriversConnected, size_t> Cases[] = {{DriversConnected::Never, 0},
                                                       {DriversConnected::BeforeLoad, 0},
                                                       {DriversConnected::Once, 1},
                                                       {DriversConnected::Twice, 2}};
  for (const auto& [Connected, Passes] : Cases) {
    DriversConnected When = Connected;
    BootResult Boot = BootBoard([&](Scenario& S) { S.Boots[0].Connected = When; });
    EXPECT_EQ(Count(Boot.Of(TraceKind::CallbackRun),
                    [](const TraceRecord& R) { return R.Origin.Image == "DiskCapsuleDxe"; }),
              Passes)
        << static_cast<int>(Connected);
    // The predicate accepts every record, so a pool leak by either driver fails the case.
    EXPECT_EQ(Count(Boot.Of(TraceKind::PoolLeak), [](auto&) { return true; }), 0u);
  }
}

} // namespace

namespace {

// The two services fail at different depths. When CreateEvent fails there is no event yet; when
// RegisterProtocolNotify fails the event it needs already exists and has to be closed again.
TEST(CapsuleDriverBoot, AFailedArmingReturnsItsStatusAndLeavesNothingArmed) {
  for (const char* Service : {"CreateEvent", "RegisterProtocolNotify"}) {
    BootResult Boot = BootBoard([&](Scenario& S) {
      // The fault hits the first call of the service in the boot. With the board driver loaded,
      // that call could be the board driver's and the capsule driver would arm normally.
      S.Boots[0].LoadBoardDriver = false;
      S.Boots[0].Faults.push_back({Service, 1, EFI_OUT_OF_RESOURCES});
    });
    auto Image = std::find_if(Boot.Images.begin(), Boot.Images.end(),
                              [](const emu::ImageInfo& I) { return I.Name == "DiskCapsuleDxe"; });
    ASSERT_NE(Image, Boot.Images.end()) << Service;
    EXPECT_EQ(Image->EntryStatus, EFI_OUT_OF_RESOURCES) << Service;
    auto ByCapsuleDriver = [](const TraceRecord& R) { return R.Origin.Image == "DiskCapsuleDxe"; };
    // Created and closed events must balance, which covers both failures without fixing how many
    // events the driver makes.
    EXPECT_EQ(Count(Boot.Of(TraceKind::EventCreated), ByCapsuleDriver),
              Count(Boot.Of(TraceKind::EventClosed), ByCapsuleDriver))
        << Service;
    EXPECT_EQ(Count(Boot.Of(TraceKind::CallbackRun),
                    [](const TraceRecord& R) { return R.Origin.Image == "DiskCapsuleDxe"; }),
              0u)
        << Service;
  }
}

} // namespace

namespace {

// A one-shot callback closes its own event once it has done its work: on a board where each
// finds what it waits for, none of them may leave its event open at the end of the boot.
// (PchSetupSync, PtdtReadyToBoot and ReadyToBootCacheSetup join the table as they are built.)
TEST(BoardStartupBoot, EveryOneShotCallbackClosesItsOwnEvent) {
  BootResult Boot = BootBoard([](Scenario& S) {
    // These two settings give the UNDI and GOP version callbacks what they wait for; without them
    // a callback could rightly stay armed.
    S.Boots[0].Protocols.PxeBaseCode = true;
    S.Boots[0].Protocols.GopVersion = u"9.0.1039";
  });
  auto Names = [&](TraceKind Kind) {
    std::vector<std::string> Found;
    for (const TraceRecord& Record : Boot.Of(Kind)) {
      Found.push_back(Record.Detail);
    }
    return Found;
  };
  const std::vector<std::string> Ran = Names(TraceKind::CallbackRun);
  const std::vector<std::string> Armed = Names(TraceKind::EventStillArmed);
  for (const char* OneShot :
       {"BoardInitDxe:PublishPlatformFvi", "BoardInitDxe:GraphicsApertureCacheSetup",
        "BoardInitDxe:CollectUndiVersion", "BoardInitDxe:CollectGopVersion"}) {
    // Checked first because a callback that was never armed is also missing from the armed list,
    // and the next check would then pass without proving anything.
    EXPECT_NE(std::find(Ran.begin(), Ran.end(), OneShot), Ran.end()) << OneShot << " never ran";
    EXPECT_EQ(std::find(Armed.begin(), Armed.end(), OneShot), Armed.end())
        << OneShot << " left its event open";
  }
  // Waiting callbacks stay armed, and the record names their creator.
  ASSERT_NE(std::find(Armed.begin(), Armed.end(), "DiskCapsuleDxe:OnDriversConnected"),
            Armed.end());
  for (const TraceRecord& Record : Boot.Of(TraceKind::EventStillArmed)) {
    // The text before the colon is the creator: "DiskCapsuleDxe:OnDriversConnected" must come from
    // DiskCapsuleDxe.
    EXPECT_EQ(Record.Origin.Image, Record.Detail.substr(0, Record.Detail.find(':')));
  }
}

// A boot of the board driver breaks no firmware rule; in particular it arms no notify of its
// boot-services image in the virtual-address-change group.
TEST(BoardStartupBoot, BreaksNoFirmwareRule) {
  BootResult Boot = BootBoard();
  std::vector<std::string> Breaches;
  for (const TraceRecord& Record : Boot.Of(TraceKind::Breach)) {
    Breaches.push_back(Record.Service + " " + Record.Origin.Callback);
  }
  // Comparing with an empty list, not a count, makes a failure print the service and callback of
  // each breach.
  EXPECT_EQ(Breaches, std::vector<std::string>{});
}

} // namespace
