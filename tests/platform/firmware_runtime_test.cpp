// The end of a boot: reset unwinding out of driver code, power loss at a chosen call, exit boot
// services, the virtual-address change; and time.
#include "tests/platform/firmware_fixture.h"

#include <thread>

namespace emu::test {
namespace {

using RuntimeTest = FirmwareTest;

struct Resetter {
  static inline int AfterReset = 0;
  static VOID EFIAPI ResetFromCallback(EFI_EVENT, VOID*) {
    static const CHAR16 Reason[] = u"shutdown";
    FirmwareTest::Current->Rt()->ResetSystem(EfiResetShutdown, EFI_SUCCESS, sizeof(Reason), Reason);
    ++AfterReset;
  }
};

// A reset in a callback ends the boot at once: no further code of the callback, no queued
// callback, no later platform step runs.
TEST_F(RuntimeTest, ResetUnwindsAndEndsTheBoot) {
  EFI_EVENT Reset = nullptr;
  ASSERT_EQ(Bs()->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Resetter::ResetFromCallback, nullptr,
                                &EFI_EVENT_GROUP_READY_TO_BOOT, &Reset),
            EFI_SUCCESS);
  Notifying(TPL_CALLBACK, 1, &EFI_EVENT_GROUP_READY_TO_BOOT);
  Resetter::AfterReset = 0;
  Fw.SignalEventGroup(EFI_EVENT_GROUP_READY_TO_BOOT);
  EXPECT_EQ(Resetter::AfterReset, 0);
  EXPECT_TRUE(Calls.empty());
  ASSERT_TRUE(Fw.BootEnded());
  EXPECT_EQ(Fw.Reset()->Type, EfiResetShutdown);
  EXPECT_EQ(Fw.Reset()->Data, u"shutdown");
  EXPECT_FALSE(Fw.Reset()->PowerLoss);

  bool Ran = false;
  EXPECT_FALSE(Fw.Run([&] { Ran = true; }));
  EXPECT_FALSE(Ran);
  int Interface = 0;
  EFI_HANDLE Handle = nullptr;
  EXPECT_EQ(Fw.InstallProtocol(&Handle, kTestProtocol, &Interface), EFI_ABORTED);
  EXPECT_EQ(Fw.Log().Count(TraceKind::Reset), 1u);
}

// Power loss at the second SetVariable: the first write stays, the second never happens.
TEST_F(RuntimeTest, PowerLossAtAChosenCall) {
  constexpr EFI_GUID Vendor = kTestProtocol;
  Fw.Faults().PowerLossAt("SetVariable", 2);
  const uint8_t Byte = 1;
  bool Finished = false;
  EXPECT_FALSE(Fw.Run([&] {
    Rt()->SetVariable(u"One", &Vendor, EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, &Byte);
    Rt()->SetVariable(u"Two", &Vendor, EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, &Byte);
    Finished = true;
  }));
  EXPECT_FALSE(Finished);
  EXPECT_NE(Fw.FindVariable(u"One", Vendor), nullptr);
  EXPECT_EQ(Fw.FindVariable(u"Two", Vendor), nullptr);
  ASSERT_TRUE(Fw.Reset().has_value());
  EXPECT_TRUE(Fw.Reset()->PowerLoss);
  EXPECT_EQ(Fw.Reset()->Service, "SetVariable");
}

TEST_F(RuntimeTest, InjectedFailureReturnsTheChosenStatus) {
  Fw.Faults().FailCall("LocateProtocol", 1, EFI_DEVICE_ERROR);
  int Interface = 0;
  EFI_HANDLE Handle = nullptr;
  Fw.InstallProtocol(&Handle, kTestProtocol, &Interface);
  void* Found = nullptr;
  EXPECT_EQ(Bs()->LocateProtocol(&kTestProtocol, nullptr, &Found), EFI_DEVICE_ERROR);
  EXPECT_EQ(Bs()->LocateProtocol(&kTestProtocol, nullptr, &Found), EFI_SUCCESS);
  const auto Faults = Fw.Log().Of(TraceKind::FaultInjected);
  ASSERT_EQ(Faults.size(), 1u);
  EXPECT_EQ(Faults[0].Service, "LocateProtocol");
}

// Exit boot services runs its group and the platform's hooks while boot services still answer,
// then refuses every boot service and records the breach.
TEST_F(RuntimeTest, BootServicesRefuseAfterExit) {
  Notifying(TPL_NOTIFY, 1, &EFI_EVENT_GROUP_EXIT_BOOT_SERVICES);
  bool HookSawBootServices = false;
  Fw.AddExitBootServicesHook([&] { HookSawBootServices = !Fw.BootServicesExited(); });
  EFI_BOOT_SERVICES* Cached = Bs();
  ASSERT_EQ(Fw.ExitBootServices(), EFI_SUCCESS);
  EXPECT_EQ(CalledIds(), std::vector<int>{1});
  EXPECT_TRUE(HookSawBootServices);
  EXPECT_EQ(Fw.SystemTable()->BootServices, nullptr);
  EXPECT_EQ(Fw.SystemTable()->ConOut, nullptr);
  void* Buffer = nullptr;
  EXPECT_EQ(Cached->AllocatePool(EfiBootServicesData, 8, &Buffer), EFI_UNSUPPORTED);
  EXPECT_EQ(Breaches("AllocatePool"), 1u);
  EXPECT_EQ(Fw.ExitBootServices(), EFI_INVALID_PARAMETER);
}

// Variable and time services keep their TPL_CALLBACK limit while boot services exist; from the
// moment ExitBootServices begins (its group, then the platform's hooks, where the status-code
// handlers run at TPL_HIGH_LEVEL) runtime services may be called at any level. Boot services
// keep their limits throughout.
TEST_F(RuntimeTest, RuntimeServicesLeaveTheTplLimitWhenExitBootServicesBegins) {
  constexpr EFI_GUID Vendor = kTestProtocol;
  const uint8_t Byte = 1;
  const UINT32 Attributes =
      EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  auto CallAtHighLevel = [&] {
    const EFI_TPL Old = Bs()->RaiseTPL(TPL_HIGH_LEVEL);
    EXPECT_EQ(Rt()->SetVariable(u"Health", &Vendor, Attributes, 1, &Byte), EFI_SUCCESS);
    UINTN Size = 1;
    uint8_t Read = 0;
    EXPECT_EQ(Rt()->GetVariable(u"Health", &Vendor, nullptr, &Size, &Read), EFI_SUCCESS);
    UINT64 Storage = 0, Remaining = 0, MaxSize = 0;
    EXPECT_EQ(Rt()->QueryVariableInfo(0xF, &Storage, &Remaining, &MaxSize), EFI_SUCCESS);
    EFI_TIME Time{};
    EXPECT_EQ(Rt()->GetTime(&Time, nullptr), EFI_SUCCESS);
    Bs()->RestoreTPL(Old);
  };
  ASSERT_TRUE(Fw.Run(CallAtHighLevel));
  EXPECT_EQ(Breaches("SetVariable"), 1u);
  EXPECT_EQ(Breaches("GetVariable"), 1u);
  EXPECT_EQ(Breaches("QueryVariableInfo"), 1u);
  EXPECT_EQ(Breaches("GetTime"), 1u);

  size_t PoolBreaches = 0;
  Fw.AddExitBootServicesHook([&] {
    CallAtHighLevel();
    const EFI_TPL Old = Bs()->RaiseTPL(TPL_HIGH_LEVEL);
    void* Buffer = nullptr;
    Bs()->AllocatePool(EfiBootServicesData, 8, &Buffer);
    Bs()->RestoreTPL(Old);
    PoolBreaches = Breaches("AllocatePool");
  });
  ASSERT_EQ(Fw.ExitBootServices(), EFI_SUCCESS);
  EXPECT_EQ(Breaches("SetVariable"), 1u);
  EXPECT_EQ(Breaches("GetVariable"), 1u);
  EXPECT_EQ(Breaches("QueryVariableInfo"), 1u);
  EXPECT_EQ(Breaches("GetTime"), 1u);
  EXPECT_EQ(PoolBreaches, 1u);
}

struct Converter {
  static inline void* Runtime = nullptr;
  static inline void* Boot = nullptr;
  static inline EFI_STATUS RuntimeStatus = EFI_NOT_STARTED;
  static inline EFI_STATUS BootStatus = EFI_NOT_STARTED;
  static VOID EFIAPI Convert(EFI_EVENT, VOID*) {
    RuntimeStatus = FirmwareTest::Current->Rt()->ConvertPointer(0, &Runtime);
    BootStatus = FirmwareTest::Current->Rt()->ConvertPointer(0, &Boot);
  }
};

// Only runtime memory is converted; a boot-services pointer is not in the runtime map.
TEST_F(RuntimeTest, VirtualAddressChangeConvertsRuntimePointers) {
  ASSERT_EQ(Bs()->AllocatePool(EfiRuntimeServicesData, 16, &Converter::Runtime), EFI_SUCCESS);
  ASSERT_EQ(Bs()->AllocatePool(EfiBootServicesData, 16, &Converter::Boot), EFI_SUCCESS);
  void* const Physical = Converter::Runtime;
  void* const Boot = Converter::Boot;
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(Bs()->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Converter::Convert, nullptr,
                                &EFI_EVENT_GROUP_VIRTUAL_ADDRESS_CHANGE, &Event),
            EFI_SUCCESS);
  EXPECT_EQ(Fw.SetVirtualAddressMap(), EFI_UNSUPPORTED); // not before ExitBootServices
  ASSERT_EQ(Fw.ExitBootServices(), EFI_SUCCESS);
  ASSERT_EQ(Fw.SetVirtualAddressMap(), EFI_SUCCESS);
  EXPECT_EQ(Converter::RuntimeStatus, EFI_SUCCESS);
  EXPECT_EQ(reinterpret_cast<uint64_t>(Converter::Runtime),
            reinterpret_cast<uint64_t>(Physical) + FirmwareOptions{}.VirtualAddressOffset);
  EXPECT_EQ(Converter::BootStatus, EFI_NOT_FOUND);
  EXPECT_EQ(Converter::Boot, Boot);
  EXPECT_EQ(Fw.Log().Count(TraceKind::PointerConverted), 2u);
}

// Time is the start time plus virtual time; Stall advances it without waiting.
TEST(TimeTest, GetTimeFollowsVirtualTime) {
  FirmwareOptions Options;
  Options.StartTime = {2024, 2, 28, 23, 59, 59, 0, 0, 60, 0, 0};
  Firmware Fw(Options);
  ASSERT_EQ(Fw.BootServices()->Stall(2500000), EFI_SUCCESS);
  EXPECT_EQ(Fw.Clock().Microseconds(), 2500000u);
  EFI_TIME Now{};
  ASSERT_EQ(Fw.RuntimeServices()->GetTime(&Now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Now.Year, 2024);
  EXPECT_EQ(Now.Month, 2);
  EXPECT_EQ(Now.Day, 29); // a leap year
  EXPECT_EQ(Now.Hour, 0);
  EXPECT_EQ(Now.Minute, 0);
  EXPECT_EQ(Now.Second, 1);
  EXPECT_EQ(Now.Nanosecond, 500000000u);
  EXPECT_EQ(Now.TimeZone, 60);
  EXPECT_EQ(Fw.RuntimeServices()->GetTime(nullptr, nullptr), EFI_INVALID_PARAMETER);
}

} // namespace
} // namespace emu::test

namespace emu::test {
namespace {

// A boot whose virtual time runs past the hang limit ends at the next firmware call.
TEST(HangTest, VirtualTimePastTheLimitEndsTheBoot) {
  FirmwareOptions Options;
  Options.HangLimitNs = 1000000000;
  Firmware Fw(Options);
  EXPECT_TRUE(Fw.Run([&] { Fw.BootServices()->Stall(999999); }));
  EXPECT_FALSE(Fw.Run([&] {
    Fw.BootServices()->Stall(2);
    Fw.BootServices()->Stall(1);
  }));
  ASSERT_TRUE(Fw.Reset().has_value());
  EXPECT_TRUE(Fw.Reset()->Hang);
  EXPECT_EQ(Fw.Reset()->Service, "Stall");
}

} // namespace
} // namespace emu::test

namespace emu::test {
namespace {

// Firmware services belong to the boot processor: a call from another thread is refused without
// touching the core, and reported on the boot processor's next call.
TEST(ProcessorTest, CallsFromOtherThreadsAreRefused) {
  Firmware Fw;
  EFI_STATUS Status = EFI_SUCCESS;
  void* Buffer = nullptr;
  std::thread([&] {
    Status = Fw.BootServices()->AllocatePool(EfiBootServicesData, 8, &Buffer);
  }).join();
  EXPECT_EQ(Status, EFI_UNSUPPORTED);
  EXPECT_EQ(Buffer, nullptr);
  EXPECT_TRUE(Fw.LiveAllocations().empty());
  Fw.FinishBoot();
  const auto Breaches = Fw.Log().Of(TraceKind::Breach);
  ASSERT_EQ(Breaches.size(), 1u);
  EXPECT_EQ(Breaches[0].Service, "application processor");
}

} // namespace
} // namespace emu::test

namespace emu::test {
namespace {

UINT64 ResettingIoRead(VOID* Context, UINT16, UINT8) {
  static_cast<Firmware*>(Context)->RuntimeServices()->ResetSystem(EfiResetWarm, EFI_SUCCESS, 0,
                                                                  nullptr);
  return 0;
}

// The reset unwinds through frames of a driver image, built without exceptions: the driver's
// port read reaches a machine that resets the platform.
TEST(ResetThroughDriverTest, UnwindsThroughDriverFrames) {
  HOST_MACHINE Machine{};
  Machine.IoRead = ResettingIoRead;
  FirmwareOptions Options;
  Options.Machine = &Machine;
  Firmware Fw(Options);
  Machine.Context = &Fw;
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(Fw.LoadHostImage(DXE_BOARD_DRIVER, &Image), EFI_SUCCESS);
  using IoReadFunction = UINT8 (*)(UINT16);
  auto Read = reinterpret_cast<IoReadFunction>(Fw.ImageSymbol(Image, "IoRead8"));
  ASSERT_NE(Read, nullptr);
  bool Returned = false;
  EXPECT_FALSE(Fw.CallIntoImage(reinterpret_cast<const void*>(Read), [&] {
    Read(0x80);
    Returned = true;
  }));
  EXPECT_FALSE(Returned);
  ASSERT_TRUE(Fw.Reset().has_value());
  EXPECT_EQ(Fw.Reset()->Type, EfiResetWarm);
  EXPECT_EQ(Fw.Reset()->Origin.Image, "BoardInitDxe");
}

} // namespace
} // namespace emu::test
