// Events and TPL: the notify queue's order, event groups, and the TPL rules drivers rely on.
#include "tests/platform/firmware_fixture.h"

namespace emu::test {
namespace {

using EventsTest = FirmwareTest;

// Events signalled while the TPL is held at TPL_HIGH_LEVEL run when it drops: highest TPL first,
// in signal order within one TPL, each at its own TPL.
TEST_F(EventsTest, QueueRunsByTplThenSignalOrder) {
  const struct {
    EFI_TPL Tpl;
    int Id;
  } Signals[] = {
      {TPL_CALLBACK, 1}, {TPL_NOTIFY, 2}, {TPL_CALLBACK, 3}, {TPL_HIGH_LEVEL, 4}, {TPL_NOTIFY, 5}};
  std::vector<EFI_EVENT> Events;
  for (const auto& Signal : Signals) {
    Events.push_back(Notifying(Signal.Tpl, Signal.Id));
  }
  const EFI_TPL Old = Bs()->RaiseTPL(TPL_HIGH_LEVEL);
  for (EFI_EVENT Event : Events) {
    Bs()->SignalEvent(Event);
  }
  EXPECT_TRUE(Calls.empty());
  Bs()->RestoreTPL(Old);
  EXPECT_EQ(CalledIds(), (std::vector<int>{4, 2, 5, 1, 3}));
  const EFI_TPL Expected[] = {TPL_HIGH_LEVEL, TPL_NOTIFY, TPL_NOTIFY, TPL_CALLBACK, TPL_CALLBACK};
  for (size_t I = 0; I < Calls.size(); ++I) {
    EXPECT_EQ(Calls[I].Tpl, Expected[I]) << "call " << I;
  }
  EXPECT_EQ(Fw.CurrentTpl(), TPL_APPLICATION);
}

// Restoring to TPL_CALLBACK runs only what lies above it; the rest waits for the next drop.
TEST_F(EventsTest, RestoreRunsOnlyLevelsAboveTheRestoredTpl) {
  EFI_EVENT Low = Notifying(TPL_CALLBACK, 1);
  EFI_EVENT High = Notifying(TPL_NOTIFY, 2);
  const EFI_TPL Outer = Bs()->RaiseTPL(TPL_CALLBACK);
  const EFI_TPL Inner = Bs()->RaiseTPL(TPL_HIGH_LEVEL);
  Bs()->SignalEvent(Low);
  Bs()->SignalEvent(High);
  Bs()->RestoreTPL(Inner);
  EXPECT_EQ(CalledIds(), std::vector<int>{2});
  Bs()->RestoreTPL(Outer);
  EXPECT_EQ(CalledIds(), (std::vector<int>{2, 1}));
}

// A notification queued at a higher TPL from inside a callback runs at once; one at the same TPL
// runs after the current callback returns.
struct Nested {
  static inline EFI_EVENT Higher = nullptr;
  static inline EFI_EVENT Same = nullptr;
  static VOID EFIAPI Outer(EFI_EVENT, VOID*) {
    FirmwareTest::Current->Calls.push_back({1, FirmwareTest::Current->Fw.CurrentTpl()});
    FirmwareTest::Current->Bs()->SignalEvent(Same);
    FirmwareTest::Current->Bs()->SignalEvent(Higher);
    FirmwareTest::Current->Calls.push_back({9, FirmwareTest::Current->Fw.CurrentTpl()});
  }
};

TEST_F(EventsTest, SignalFromCallbackPreemptsOnlyAtHigherTpl) {
  EFI_EVENT Outer = nullptr;
  ASSERT_EQ(Bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Nested::Outer, nullptr, &Outer),
            EFI_SUCCESS);
  Nested::Same = Notifying(TPL_CALLBACK, 2);
  Nested::Higher = Notifying(TPL_NOTIFY, 3);
  Bs()->SignalEvent(Outer);
  EXPECT_EQ(CalledIds(), (std::vector<int>{1, 3, 9, 2}));
}

TEST_F(EventsTest, TplRuleBreachesAreRecordedAndIgnored) {
  const EFI_TPL Old = Bs()->RaiseTPL(TPL_NOTIFY);
  EXPECT_EQ(Bs()->RaiseTPL(TPL_CALLBACK), TPL_NOTIFY); // lower than current
  EXPECT_EQ(Fw.CurrentTpl(), TPL_NOTIFY);
  EXPECT_EQ(Breaches("RaiseTPL"), 1u);
  Bs()->RestoreTPL(Old);
  Bs()->RestoreTPL(TPL_NOTIFY); // higher than current
  EXPECT_EQ(Fw.CurrentTpl(), TPL_APPLICATION);
  EXPECT_EQ(Breaches("RestoreTPL"), 1u);
}

// Services keep their UEFI TPL limits: a call above the limit still runs and is recorded.
TEST_F(EventsTest, ServicesAboveTheirTplLimitAreRecorded) {
  const EFI_TPL Old = Bs()->RaiseTPL(TPL_HIGH_LEVEL);
  void* Buffer = nullptr;
  EXPECT_EQ(Bs()->AllocatePool(EfiBootServicesData, 8, &Buffer), EFI_SUCCESS);
  Bs()->RestoreTPL(TPL_NOTIFY);
  UINTN Size = 0;
  Rt()->GetVariable(u"X", &kTestGroup, nullptr, &Size, nullptr);
  Bs()->FreePool(Buffer); // at TPL_NOTIFY: within its limit
  Bs()->RestoreTPL(Old);
  EXPECT_EQ(Breaches("AllocatePool"), 1u);
  EXPECT_EQ(Breaches("GetVariable"), 1u);
  EXPECT_EQ(Breaches("FreePool"), 0u);
}

// Signalling one member of a group signals them all; a platform-signalled group runs its
// members by TPL; an event of another group stays quiet.
TEST_F(EventsTest, GroupsSignalEveryMember) {
  const struct {
    const EFI_GUID* Group;
    bool ByMember;
  } Cases[] = {{&EFI_EVENT_GROUP_END_OF_DXE, false},
               {&EFI_EVENT_GROUP_READY_TO_BOOT, false},
               {&kTestGroup, true}};
  for (const auto& Case : Cases) {
    Calls.clear();
    EFI_EVENT First = Notifying(TPL_CALLBACK, 1, Case.Group);
    Notifying(TPL_NOTIFY, 2, Case.Group);
    Notifying(TPL_CALLBACK, 3, &kOtherProtocol);
    if (Case.ByMember) {
      Bs()->SignalEvent(First);
    } else {
      Fw.SignalEventGroup(*Case.Group);
    }
    EXPECT_EQ(CalledIds(), (std::vector<int>{2, 1})) << Case.Group->Data1;
  }
}

// The two special event types join their groups without CreateEventEx, and may not name one.
TEST_F(EventsTest, SpecialTypesMapToTheirGroups) {
  EFI_EVENT Exit = nullptr;
  EFI_EVENT Virtual = nullptr;
  ASSERT_EQ(Bs()->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, Record, Context(1), &Exit),
            EFI_SUCCESS);
  ASSERT_EQ(Bs()->CreateEvent(EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE, TPL_NOTIFY, Record, Context(2),
                              &Virtual),
            EFI_SUCCESS);
  EFI_EVENT Refused = nullptr;
  EXPECT_EQ(Bs()->CreateEventEx(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, Record, nullptr,
                                &kTestGroup, &Refused),
            EFI_INVALID_PARAMETER);
  Fw.SignalEventGroup(EFI_EVENT_GROUP_EXIT_BOOT_SERVICES);
  EXPECT_EQ(CalledIds(), std::vector<int>{1});
  Fw.SignalEventGroup(EFI_EVENT_GROUP_VIRTUAL_ADDRESS_CHANGE);
  EXPECT_EQ(CalledIds(), (std::vector<int>{1, 2}));
}

TEST_F(EventsTest, CloseRemovesPendingNotificationAndRegistration) {
  EFI_EVENT Event = Notifying(TPL_CALLBACK, 1);
  void* Registration = nullptr;
  ASSERT_EQ(Bs()->RegisterProtocolNotify(&kTestProtocol, Event, &Registration), EFI_SUCCESS);
  const EFI_TPL Old = Bs()->RaiseTPL(TPL_NOTIFY);
  Bs()->SignalEvent(Event);
  EXPECT_EQ(Bs()->CloseEvent(Event), EFI_SUCCESS);
  Bs()->RestoreTPL(Old);
  EFI_HANDLE Handle = nullptr;
  int Interface = 0;
  Fw.InstallProtocol(&Handle, kTestProtocol, &Interface);
  EXPECT_TRUE(Calls.empty());
  EXPECT_EQ(Bs()->SignalEvent(Event), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs()->CloseEvent(Event), EFI_INVALID_PARAMETER);
}

TEST_F(EventsTest, CreateEventChecksItsArguments) {
  EFI_EVENT Event = nullptr;
  EXPECT_EQ(Bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, nullptr, nullptr, &Event),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_APPLICATION, Record, nullptr, &Event),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs()->CreateEvent(EVT_NOTIFY_SIGNAL, 32, Record, nullptr, &Event),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(
      Bs()->CreateEvent(EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT, TPL_CALLBACK, Record, nullptr, &Event),
      EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
}

// CheckEvent refuses notify-signal events; a plain event reads signalled once, then not.
TEST_F(EventsTest, CheckEventConsumesTheSignal) {
  EFI_EVENT Signal = Notifying(TPL_CALLBACK, 1);
  EXPECT_EQ(Bs()->CheckEvent(Signal), EFI_INVALID_PARAMETER);
  EFI_EVENT Plain = nullptr;
  ASSERT_EQ(Bs()->CreateEvent(0, 0, nullptr, nullptr, &Plain), EFI_SUCCESS);
  EXPECT_EQ(Bs()->CheckEvent(Plain), EFI_NOT_READY);
  Bs()->SignalEvent(Plain);
  EXPECT_EQ(Bs()->CheckEvent(Plain), EFI_SUCCESS);
  EXPECT_EQ(Bs()->CheckEvent(Plain), EFI_NOT_READY);
}

// The trace names the creator, the TPL and the time each callback ran.
TEST_F(EventsTest, TraceRecordsArmingAndCallbacks) {
  EFI_EVENT Event = Notifying(TPL_NOTIFY, 1);
  Bs()->SignalEvent(Event);
  const auto Created = Fw.Log().Of(TraceKind::EventCreated);
  ASSERT_EQ(Created.size(), 1u);
  EXPECT_EQ(Created[0].Tpl, TPL_NOTIFY);
  EXPECT_EQ(Created[0].Origin.Image, "platform");
  const auto Runs = Fw.Log().Of(TraceKind::CallbackRun);
  ASSERT_EQ(Runs.size(), 1u);
  EXPECT_EQ(Runs[0].Event, Created[0].Event);
  EXPECT_EQ(Runs[0].Tpl, TPL_NOTIFY);
}

} // namespace
} // namespace emu::test
