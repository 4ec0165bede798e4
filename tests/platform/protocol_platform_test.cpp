// The platform protocols on the firmware core: installed and found as drivers find them, the
// status-code router dispatching at each handler's TPL, milestones, and driver buffers bounded by
// the firmware's own allocations.
#include <gtest/gtest.h>

#include "platform/protocols/milestones.h"
#include "platform/protocols/platform_protocols.h"
#include "tests/support/documented_guids.h"

namespace emu {
namespace {

// Runs the platform protocols on a real Firmware object and reaches most of them through
// LocateProtocol, as a driver does. Status-code handlers are plain function pointers with no
// context argument, so they find the firmware, the router and the call list through these globals.
// SetUp points gBoot at the current fixture and empties the list; a test that registers
// HighHandler must set gRouter first. The later tests watch how members behave with short buffers,
// injected failures, a raised TPL and ended boot services.
Firmware* gBoot = nullptr;
std::vector<std::pair<EFI_STATUS_CODE_VALUE, EFI_TPL>> gCalls;
EFI_RSC_HANDLER_PROTOCOL* gRouter = nullptr;

EFI_STATUS EFIAPI NotifyHandler(EFI_STATUS_CODE_TYPE, EFI_STATUS_CODE_VALUE Value, UINT32,
                                EFI_GUID*, EFI_STATUS_CODE_DATA*) {
  // The TPL is read inside the handler because the router restores it before Report returns.
  gCalls.push_back({Value, gBoot->CurrentTpl()});
  return EFI_SUCCESS;
}

// Unregisters itself on its first report, as a one-shot handler does.
EFI_STATUS EFIAPI HighHandler(EFI_STATUS_CODE_TYPE, EFI_STATUS_CODE_VALUE Value, UINT32, EFI_GUID*,
                              EFI_STATUS_CODE_DATA*) {
  // The top bit tells this handler's entries from NotifyHandler's: 0x1234 is stored as 0x80001234.
  gCalls.push_back({Value | 0x80000000u, gBoot->CurrentTpl()});
  // This changes the set of handlers while the router is still dispatching to it, so the router's
  // walk must survive a removal from within a call.
  gRouter->Unregister(HighHandler);
  return EFI_SUCCESS;
}

class PlatformProtocolsTest : public testing::Test {
protected:
  Firmware Boot;
  // Declared after Boot because it is built on Boot; destruction runs the other way, so the
  // protocols go before their firmware.
  PlatformProtocols Protocols{Boot, PlatformProtocolOptions{.PcdBooleans = {{449, true}}}};

  void SetUp() override {
    gBoot = &Boot;
    gCalls.clear();
  }
  template <class T>
  T* Locate(const EFI_GUID& Guid) {
    VOID* Interface = nullptr;
    // A failed lookup is recorded but doesn't stop the test, and the caller then receives null.
    EXPECT_EQ(Boot.BootServices()->LocateProtocol(&Guid, nullptr, &Interface), EFI_SUCCESS);
    return static_cast<T*>(Interface);
  }
};

TEST_F(PlatformProtocolsTest, StatusCodesReachEveryHandlerAtItsTplUntilUnregistered) {
  gRouter = Locate<EFI_RSC_HANDLER_PROTOCOL>(EFI_RSC_HANDLER_PROTOCOL_GUID);
  ASSERT_EQ(gRouter, Protocols.StatusCodes->Interface());
  EXPECT_EQ(gRouter->Register(NotifyHandler, TPL_NOTIFY), EFI_SUCCESS);
  EXPECT_EQ(gRouter->Register(HighHandler, TPL_HIGH_LEVEL), EFI_SUCCESS);
  // A second registration of the same function is refused, so a handler can't be called twice for
  // one report.
  EXPECT_EQ(gRouter->Register(HighHandler, TPL_HIGH_LEVEL), EFI_ALREADY_STARTED);
  EXPECT_EQ(gRouter->Register(nullptr, TPL_NOTIFY), EFI_INVALID_PARAMETER);

  Protocols.StatusCodes->Report(EFI_PROGRESS_CODE, 0x1234, 0);
  EXPECT_EQ(Boot.CurrentTpl(), TPL_APPLICATION); // restored after each handler
  // HighHandler already removed itself during the report, so there is nothing left to unregister.
  EXPECT_EQ(gRouter->Unregister(HighHandler), EFI_NOT_FOUND);
  ASSERT_EQ(Boot.ExitBootServices(), EFI_SUCCESS); // reports the exit-boot-services code

  // The exit-boot-services progress code: software class, boot-service subclass, 0x1019.
  const EFI_STATUS_CODE_VALUE Exit = 0x03101019;
  // The exit code appears once, from NotifyHandler alone, since HighHandler was gone by then. That
  // is also why the second report counts one handler.
  EXPECT_EQ(gCalls, (std::vector<std::pair<EFI_STATUS_CODE_VALUE, EFI_TPL>>{
                        {0x1234, TPL_NOTIFY}, {0x80001234u, TPL_HIGH_LEVEL}, {Exit, TPL_NOTIFY}}));
  ASSERT_EQ(Protocols.StatusCodes->Reports().size(), 2u);
  EXPECT_EQ(Protocols.StatusCodes->Reports()[1].HandlersCalled, 1u);
}

TEST_F(PlatformProtocolsTest, ProtocolsAndMilestonesAreFoundAsDriversFindThem) {
  auto* Pcd = Locate<PCD_PROTOCOL>(PCD_PROTOCOL_GUID);
  EXPECT_EQ(Pcd->GetBool(449), TRUE);
  EXPECT_NE(Locate<EFI_S3_SAVE_STATE_PROTOCOL>(EFI_S3_SAVE_STATE_PROTOCOL_GUID), nullptr);
  EXPECT_EQ(Locate<EFI_SMBIOS_PROTOCOL>(EFI_SMBIOS_PROTOCOL_GUID)->MinorVersion, 2);

  EFI_HANDLE Handle = nullptr;
  // A null handle asks for a new one, which the call writes back.
  ASSERT_EQ(InstallDriversConnected(Boot, &Handle), EFI_SUCCESS);
  EXPECT_NE(Handle, nullptr);
  VOID* Interface = nullptr;
  EXPECT_EQ(Boot.BootServices()->LocateProtocol(&documented::DriversConnected, nullptr, &Interface),
            EFI_SUCCESS);
  EXPECT_EQ(InstallPciEnumerationComplete(Boot), EFI_SUCCESS);
  EXPECT_EQ(Boot.BootServices()->LocateProtocol(&EFI_PCI_ENUMERATION_COMPLETE_PROTOCOL_GUID,
                                                nullptr, &Interface),
            EFI_SUCCESS);
}

TEST_F(PlatformProtocolsTest, SmbiosReadsADriverRecordNoFurtherThanItsPoolBuffer) {
  EFI_SMBIOS_PROTOCOL* Smbios = Locate<EFI_SMBIOS_PROTOCOL>(EFI_SMBIOS_PROTOCOL_GUID);
  VOID* Buffer = nullptr;
  ASSERT_EQ(Boot.BootServices()->AllocatePool(EfiBootServicesData, 9, &Buffer), EFI_SUCCESS);
  const uint8_t Record[] = {0xDD, 5, 0, 0, 0, 'A', 0, 'B', 0}; // the closing NUL is missing
  memcpy(Buffer, Record, sizeof Record);
  EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
  auto* Header = static_cast<EFI_SMBIOS_TABLE_HEADER*>(Buffer);
  EXPECT_EQ(Smbios->Add(Smbios, nullptr, &Handle, Header), EFI_INVALID_PARAMETER);
  // The structure now ends after 5 formatted bytes, "A" and two NULs, 8 bytes in all. The ninth
  // byte of the buffer is not stored.
  static_cast<uint8_t*>(Buffer)[7] = 0; // now "A", NUL, NUL within the buffer
  EXPECT_EQ(Smbios->Add(Smbios, nullptr, &Handle, Header), EFI_SUCCESS);
  EXPECT_EQ(Protocols.Smbios->Structures().front().Bytes.size(), 8u);
  Boot.BootServices()->FreePool(Buffer);

  // The ordinal counts refused calls as well: the two Adds above were the first and second, so the
  // next one fails.
  Boot.Faults().FailCall("SMBIOS.Add", 3, EFI_OUT_OF_RESOURCES);
  // The successful Add wrote its assigned handle here. Leaving it would ask for a handle already
  // in use.
  Handle = SMBIOS_HANDLE_PI_RESERVED;
  const uint8_t Empty[] = {0xDD, 5, 0, 0, 0, 0, 0};
  EXPECT_EQ(Smbios->Add(Smbios, nullptr, &Handle,
                        reinterpret_cast<EFI_SMBIOS_TABLE_HEADER*>(const_cast<uint8_t*>(Empty))),
            EFI_OUT_OF_RESOURCES);
}

// A protocol member obeys the boot-service rules: a breach above its TPL ceiling, and refused
// with a breach once boot services have ended.
TEST_F(PlatformProtocolsTest, MembersKeepTheTplCeilingAndEndWithBootServices) {
  EFI_SMBIOS_PROTOCOL* Smbios = Locate<EFI_SMBIOS_PROTOCOL>(EFI_SMBIOS_PROTOCOL_GUID);
  auto* Pcd = Locate<PCD_PROTOCOL>(PCD_PROTOCOL_GUID);
  EFI_SMBIOS_HANDLE Handle = 0;
  EFI_SMBIOS_TYPE Type = 0;
  EFI_SMBIOS_TABLE_HEADER* Record = nullptr;
  // Counts over the whole log, so later expectations include the breaches made earlier in the
  // test.
  auto BreachesOf = [&](std::string_view Service) {
    size_t Count = 0;
    for (const auto& Entry : Boot.Log().Records()) {
      Count += Entry.Kind == TraceKind::Breach && Entry.Service == Service;
    }
    return Count;
  };

  const EFI_TPL Old = Boot.BootServices()->RaiseTPL(TPL_HIGH_LEVEL);
  Smbios->GetNext(Smbios, &Handle, &Type, &Record, nullptr);
  Pcd->GetBool(449);
  // The TPL goes back down so that the calls after ExitBootServices are judged for the ended
  // services and not for their level.
  Boot.BootServices()->RestoreTPL(Old);
  EXPECT_EQ(BreachesOf("SMBIOS.GetNext"), 1u);
  EXPECT_EQ(BreachesOf("PCD.GetBool"), 1u);

  ASSERT_EQ(Boot.ExitBootServices(), EFI_SUCCESS);
  Handle = SMBIOS_HANDLE_PI_RESERVED;
  EXPECT_EQ(Smbios->GetNext(Smbios, &Handle, &Type, &Record, nullptr), EFI_UNSUPPORTED);
  // GetBool has no status to return, so a refused call reads FALSE even though token 449 is set to
  // true.
  EXPECT_EQ(Pcd->GetBool(449), FALSE);
  EXPECT_EQ(Protocols.StatusCodes->Interface()->Register(NotifyHandler, TPL_NOTIFY),
            EFI_UNSUPPORTED);
  // One breach comes from the raised TPL and one from the call after exit. Register was called
  // only after exit, hence its single breach.
  EXPECT_EQ(BreachesOf("SMBIOS.GetNext"), 2u);
  EXPECT_EQ(BreachesOf("PCD.GetBool"), 2u);
  EXPECT_EQ(BreachesOf("RSC.Register"), 1u);
}

} // namespace
} // namespace emu
