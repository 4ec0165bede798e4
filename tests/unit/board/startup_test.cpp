// The board driver's start-up on the fake firmware: what it arms, in which form, what it
// publishes and writes, and the POST codes around its main stage.
#include <gtest/gtest.h>

#include "board/cache/graphics_aperture.h"
#include "board/cache/ready_to_boot_mtrr.h"
#include "board/policies/dma_protection_measure.h"
#include "board/policies/invalid_dimm_prompt.h"
#include "board/policies/pch_setup_sync.h"
#include "board/smbios/component_versions.h"
#include "board/smbios/platform_fvi.h"
#include "board/smbios/smbios_hob_records.h"
#include "board/startup/setup_variables.h"
#include "board/startup/startup.h"
#include "board/telemetry/motherboard_health.h"
#include "board/telemetry/ptdt.h"
#include "common/firmware_services/protocols/gop_version.h"
#include "common/firmware_services/protocols/pcd.h"
#include "common/firmware_services/protocols/platform_signals.h"
#include "common/firmware_services/protocols/pxe_base_code.h"
#include "tests/support/documented_guids.h"
#include "tests/unit/board/fake_smbios.h"
#include "tests/unit/helpers/fake_firmware.h"

// Runs the driver's real entry point against fake firmware and checks the traces it leaves:
// events, registered handlers, port writes, variable writes and SMBIOS records. A Board installs
// the protocols; a test then changes the board, its HOBs or its variables and calls Boot, which
// hands over the HOBs and SaSetup just before entry. The fake protocol functions get no context,
// so they share two globals that the Board constructor resets. A test must therefore construct its
// Board before it changes either of them.
extern "C" EFI_STATUS EFIAPI _ModuleEntryPoint(EFI_HANDLE ImageHandle,
                                               EFI_SYSTEM_TABLE* SystemTable);

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::pair<EFI_RSC_HANDLER_CALLBACK, EFI_TPL>> gRegistered;
EFI_STATUS EFIAPI FakeRegister(EFI_RSC_HANDLER_CALLBACK Callback, EFI_TPL Tpl) {
  gRegistered.emplace_back(Callback, Tpl);
  return EFI_SUCCESS;
}

bool gDimmPopulationInvalid = true;
BOOLEAN EFIAPI FakeGetBool(UINTN Token) {
  // Any other token reads as FALSE, so asking for the wrong one looks like a valid DIMM
  // population.
  return Token == PcdInvalidDimmPopulation && gDimmPopulationInvalid;
}

struct Board : fake::Firmware {
  fake::Smbios Smbios;
  fake::HobList Hobs;
  EFI_RSC_HANDLER_PROTOCOL Rsc{FakeRegister, nullptr};
  PCD_PROTOCOL Pcd{};
  EFI_S3_SAVE_STATE_PROTOCOL S3{};
  // Every byte but the DMA protection one is 1, so a read at a wrong offset finds 1 and the DMA
  // callback is not armed.
  Bytes SaSetup = Bytes(SA_SETUP_VARIABLE_SIZE, 1);

  Board() {
    gRegistered.clear();
    gDimmPopulationInvalid = true;
    Pcd.GetBool = FakeGetBool;
    // The order of these installs matters: tests remove SMBIOS as the first element of Protocols
    // and PCD as the third.
    InstallProtocol(EFI_SMBIOS_PROTOCOL_GUID, &Smbios.Protocol);
    InstallProtocol(EFI_RSC_HANDLER_PROTOCOL_GUID, &Rsc);
    InstallProtocol(PCD_PROTOCOL_GUID, &Pcd);
    InstallProtocol(EFI_S3_SAVE_STATE_PROTOCOL_GUID, &S3);
    SaSetup[SA_SETUP_DMA_PROTECTION_OFFSET] = 0;
  }
  EFI_STATUS Boot() {
    // HOBs and SaSetup are handed over here and not in the constructor, so that changes made by a
    // test before Boot take effect.
    UseHobs(Hobs);
    SetVariable(SA_SETUP_VARIABLE_NAME, documented::SaSetupVariable, SaSetup);
    return _ModuleEntryPoint(nullptr, &SystemTable);
  }
  // Events not closed.
  size_t Armed() const {
    return std::count_if(Events.begin(), Events.end(), [](auto& E) { return !E.Closed; });
  }
};

// One expected event. On is an event group when IsGroup is set and otherwise the protocol whose
// installation is awaited; Signals is how often the event has been signalled by the end of
// start-up.
struct Armed {
  const char* Name;
  EFI_GUID On;
  bool IsGroup;
  EFI_EVENT_NOTIFY Notify;
  EFI_TPL Tpl;
  int Signals;
};

const Armed kArmed[] = {
    {"PlatformFvi", documented::DriversConnected, false, PublishPlatformFvi, TPL_CALLBACK, 1},
    {"Undi", EFI_PXE_BASE_CODE_PROTOCOL_GUID, false, CollectUndiVersion, TPL_CALLBACK, 1},
    {"Gop", documented::GopVersion, false, CollectGopVersion, TPL_CALLBACK, 1},
    {"Ptdt", EFI_EVENT_GROUP_READY_TO_BOOT, true, PtdtReadyToBoot, TPL_CALLBACK, 0},
    {"Aperture", EFI_PCI_ENUMERATION_COMPLETE_PROTOCOL_GUID, false, GraphicsApertureCacheSetup,
     TPL_NOTIFY, 1},
    {"DimmPrompt", documented::DriversConnected, false, InvalidDimmPopulationPrompt, TPL_CALLBACK,
     0},
    {"PchSetup", EFI_EVENT_GROUP_END_OF_DXE, true, PchSetupSync, TPL_CALLBACK, 0},
    {"Mtrr", EFI_EVENT_GROUP_READY_TO_BOOT, true, ReadyToBootCacheSetup, TPL_CALLBACK, 0},
    {"Dma", EFI_EVENT_GROUP_END_OF_DXE, true, MeasureDmaProtectionDisabled, TPL_CALLBACK, 0},
};

TEST(BoardStartup, ArmsEveryCallbackInItsFormBetweenTheTwoPostCodes) {
  Board B;
  EXPECT_EQ(B.Boot(), EFI_SUCCESS);
  // Together with the search below, the equal count means that nothing beyond the table was
  // created.
  EXPECT_EQ(B.Events.size(), std::size(kArmed));
  EXPECT_TRUE(B.EventsInGroup(EFI_EVENT_GROUP_VIRTUAL_ADDRESS_CHANGE).empty())
      << "a boot-services driver arms no virtual-address-change notify";
  for (const Armed& A : kArmed) {
    auto Candidates = A.IsGroup ? B.EventsInGroup(A.On) : B.EventsOnProtocol(A.On);
    // The GUID alone does not identify an event: ready-to-boot, end-of-DXE and DriversConnected
    // each serve two callbacks, so the notify function decides.
    auto Found = std::find_if(Candidates.begin(), Candidates.end(),
                              [&](const fake::Event* E) { return E->Notify == A.Notify; });
    ASSERT_NE(Found, Candidates.end()) << A.Name;
    EXPECT_EQ((*Found)->Type, EVT_NOTIFY_SIGNAL) << A.Name;
    EXPECT_EQ((*Found)->Tpl, A.Tpl) << A.Name;
    EXPECT_EQ((*Found)->Signals, A.Signals) << A.Name;
  }
  // The health handler is no event; it goes through the status code protocol's register function
  // and so is missing from kArmed.
  EXPECT_EQ(gRegistered, (std::vector<std::pair<EFI_RSC_HANDLER_CALLBACK, EFI_TPL>>{
                             {MotherBoardHealthStatusHandler, TPL_HIGH_LEVEL}}));
  EXPECT_EQ(mS3SaveState, &B.S3);
  // The whole list is compared, so a port write anywhere else during start-up fails the test too.
  EXPECT_EQ(B.Hardware.PortWrites,
            (std::vector<std::pair<uint16_t, uint64_t>>{{0x80, 0x00}, {0x80, 0x7F}}));
  EXPECT_EQ(B.Hardware.Ticks - 1, 364u) << "the start-up stall ran";
  EXPECT_TRUE(B.Pool.empty());
}

TEST(BoardStartup, WithoutSmbiosTheMainStageFailsYetEverythingIsArmed) {
  Board B;
  B.Protocols.erase(B.Protocols.begin()); // the SMBIOS protocol
  EXPECT_EQ(B.Boot(), EFI_SUCCESS) << "the image must stay loaded under its callbacks";
  EXPECT_EQ(B.Armed(), std::size(kArmed));
  // Called directly because the entry point returns success even when this stage fails.
  EXPECT_EQ(BoardInitMain(), EFI_UNSUPPORTED);
}

TEST(BoardStartup, ConditionsThatArmLess) {
  // Missing is the number of events the change takes away. 0x0001FFFF is the last revision below
  // UEFI 2.0 (0x00020000), and FailAllocationsAfter = 0 makes the very first allocation fail.
  const struct {
    const char* Name;
    void (*Change)(Board&);
    size_t Missing;
  } Cases[] = {
      {"Revision1FFFF", [](Board& B) { B.SystemTable.Hdr.Revision = 0x0001FFFF; }, 2},
      {"DimmPopulationValid", [](Board&) { gDimmPopulationInvalid = false; }, 1},
      {"NoPcd", [](Board& B) { B.Protocols.erase(B.Protocols.begin() + 2); }, 1},
      {"DmaProtectionOn", [](Board& B) { B.SaSetup[SA_SETUP_DMA_PROTECTION_OFFSET] = 1; }, 1},
      {"NoSaSetupPool", [](Board& B) { B.FailAllocationsAfter = 0; }, 1},
  };
  for (const auto& Case : Cases) {
    Board B;
    // Must come after construction, which resets gDimmPopulationInvalid, and before Boot, which
    // reads the state.
    Case.Change(B);
    B.Boot();
    // Events also holds closed ones, so an event created and then closed would still count here;
    // the condition has to stop its creation.
    EXPECT_EQ(B.Events.size(), std::size(kArmed) - Case.Missing) << Case.Name;
    EXPECT_TRUE(B.Pool.empty()) << Case.Name;
  }
}

TEST(BoardStartup, WritesSetupBackOnlyWhenAskedAndWhenItFits) {
  // The size is an upper limit and not an exact match: 16 bytes are written back, one byte over
  // SETUP_VARIABLE_SIZE is not.
  const struct {
    size_t Size;
    bool Asked;
    bool Written;
  } Cases[] = {{SETUP_VARIABLE_SIZE, true, true},
               {SETUP_VARIABLE_SIZE + 1, true, false},
               {SETUP_VARIABLE_SIZE, false, false},
               {16, true, true}};
  for (const auto& Case : Cases) {
    Board B;
    Bytes Setup(Case.Size);
    for (size_t I = 0; I < Setup.size(); I++) {
      // Multiplying by 7 gives 256 different values before the pattern repeats, so shifted data
      // shows; byte 37 holds 259 - 256 = 3.
      Setup[I] = static_cast<uint8_t>(I * 7);
    }
    B.SetVariable(SETUP_VARIABLE_NAME, documented::SetupVariable, Setup, 0x3);
    if (Case.Asked) {
      // The HOB carries no data; its presence alone is the request.
      B.Hobs.Guid(documented::SetupRewriteHob, {});
    }
    B.Boot();
    auto Writes = std::count_if(B.SetVariableCalls.begin(), B.SetVariableCalls.end(),
                                [](auto& Call) { return Call.first == u"Setup"; });
    EXPECT_EQ(Writes, Case.Written ? 1 : 0) << Case.Size << (Case.Asked ? " asked" : "");
    auto& Stored = B.Variables[{u"Setup", fake::GuidKey(documented::SetupVariable)}];
    // Checked in every case: a write-back must store the same bytes and attributes, and a skipped
    // one must leave them alone.
    EXPECT_EQ(Stored.Data, Setup);
    EXPECT_EQ(Stored.Attributes, 0x3u);
  }
}

TEST(BoardStartup, AddsSmbiosStructuresFromHobsInHobOrder) {
  Board B;
  const Bytes First = {0x80, 4, 0, 0, 'x', 0, 0};
  const Bytes Second = {0x81, 5, 0, 0, 9, 0, 0};
  // Claims a formatted area of 9 bytes where the HOB data has 6.
  const Bytes LengthPastData = {0x82, 9, 0, 0, 0, 0};
  // Ends in a single NUL, so the string set is never closed.
  const Bytes Unclosed = {0x83, 4, 0, 0, 'y', 0};
  // The two bad records stand between the good ones, so stopping at the first bad one would lose
  // Second.
  B.Hobs.Guid(documented::SmbiosRecordHob, First)
      .Guid(documented::SmbiosRecordHob, LengthPastData)
      .Guid(documented::SmbiosRecordHob, Unclosed)
      .Guid(documented::SmbiosRecordHob, Second);
  B.Boot();
  EXPECT_EQ(B.Smbios.Records, (std::vector<Bytes>{First, Second}));
  // The second 0xFFFE shows that the handle is set anew for each record, since FakeAdd overwrites
  // it.
  EXPECT_EQ(B.Smbios.HandlesPassedIn, (std::vector<EFI_SMBIOS_HANDLE>{0xFFFE, 0xFFFE}));
}

} // namespace
