// Rules real firmware does not check but drivers must keep: each broken rule is a breach in the
// trace. Each case breaks one rule on purpose and looks for its breach.
#include "tests/platform/firmware_fixture.h"

namespace emu::test {
namespace {

using StrictTest = FirmwareTest;

// Every use of an event after CloseEvent is a breach of the service that used it.
TEST_F(StrictTest, UsingAClosedEventIsABreach) {
  EFI_EVENT Wait = nullptr;
  ASSERT_EQ(Bs()->CreateEvent(0, 0, nullptr, nullptr, &Wait), EFI_SUCCESS);
  EFI_EVENT Signal = Notifying(TPL_CALLBACK, 1);
  ASSERT_EQ(Bs()->CloseEvent(Wait), EFI_SUCCESS);
  ASSERT_EQ(Bs()->CloseEvent(Signal), EFI_SUCCESS);
  EXPECT_EQ(Bs()->SignalEvent(Signal), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs()->CheckEvent(Wait), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs()->CloseEvent(Signal), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Breaches("SignalEvent"), 1u);
  EXPECT_EQ(Breaches("CheckEvent"), 1u);
  EXPECT_EQ(Breaches("CloseEvent"), 1u);
  EXPECT_TRUE(Calls.empty());
  // A handle that never was an event is only refused.
  EXPECT_EQ(Bs()->SignalEvent(reinterpret_cast<EFI_EVENT>(0x1234)), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Breaches("SignalEvent"), 1u);
}

struct TplChangers {
  static VOID EFIAPI Raises(EFI_EVENT, VOID*) { FirmwareTest::Current->Bs()->RaiseTPL(TPL_NOTIFY); }
};

// A notify function, wait or signal, must return at the TPL it was called at.
TEST_F(StrictTest, ANotifyReturningAtAnotherTplIsABreach) {
  EFI_EVENT Wait = nullptr;
  ASSERT_EQ(Bs()->CreateEvent(EVT_NOTIFY_WAIT, TPL_CALLBACK, TplChangers::Raises, nullptr, &Wait),
            EFI_SUCCESS);
  EXPECT_EQ(Bs()->CheckEvent(Wait), EFI_NOT_READY);
  EXPECT_EQ(Breaches("wait notify"), 1u);
  EXPECT_EQ(Fw.CurrentTpl(), TPL_APPLICATION);

  EFI_EVENT Signal = nullptr;
  ASSERT_EQ(
      Bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, TplChangers::Raises, nullptr, &Signal),
      EFI_SUCCESS);
  Bs()->SignalEvent(Signal);
  EXPECT_EQ(Breaches("notify"), 1u);
  EXPECT_EQ(Fw.CurrentTpl(), TPL_APPLICATION);

  EXPECT_TRUE(Fw.CallIntoImage(reinterpret_cast<const void*>(TplChangers::Raises),
                               [] { TplChangers::Raises(nullptr, nullptr); }, TPL_CALLBACK));
  EXPECT_EQ(Breaches("call"), 1u);
}

struct ExitNotify {
  static inline void* Pool = nullptr;
  static inline EFI_PHYSICAL_ADDRESS Pages = 0;
  static VOID EFIAPI Frees(EFI_EVENT, VOID*) {
    FirmwareTest::Current->Bs()->FreePool(Pool);
    FirmwareTest::Current->Bs()->FreePages(Pages, 1);
  }
};

// An exit-boot-services notify may neither allocate nor free memory: the memory map is final.
TEST_F(StrictTest, FreeingInAnExitBootServicesNotifyIsABreach) {
  ASSERT_EQ(Bs()->AllocatePool(EfiBootServicesData, 16, &ExitNotify::Pool), EFI_SUCCESS);
  ASSERT_EQ(Bs()->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &ExitNotify::Pages),
            EFI_SUCCESS);
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(Bs()->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, ExitNotify::Frees,
                              nullptr, &Event),
            EFI_SUCCESS);
  ASSERT_EQ(Fw.ExitBootServices(), EFI_SUCCESS);
  EXPECT_EQ(Breaches("FreePool"), 1u);
  EXPECT_EQ(Breaches("FreePages"), 1u);
}

// Events still open at the end of the boot are listed with their creator and notify function.
TEST_F(StrictTest, EventsLeftOpenAreRecordedAtTheEnd) {
  EFI_EVENT Open = Notifying(TPL_CALLBACK, 1);
  EFI_EVENT Closed = Notifying(TPL_NOTIFY, 2);
  Bs()->CloseEvent(Closed);
  Fw.FinishBoot();
  const std::vector<TraceRecord> Armed = Fw.Log().Of(TraceKind::EventStillArmed);
  ASSERT_EQ(Armed.size(), 1u);
  EXPECT_EQ(Armed[0].Tpl, TPL_CALLBACK);
  EXPECT_EQ(Armed[0].Origin.Image, "platform");
  EXPECT_FALSE(Armed[0].Detail.empty()); // the notify function
  (void)Open;
}

} // namespace
} // namespace emu::test
