// Rules real firmware does not check but drivers must keep: each broken rule is a breach in the
// trace. Each case breaks one rule on purpose and looks for its breach.
#include <cstring>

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

  EXPECT_TRUE(Fw.CallIntoImage(
      reinterpret_cast<const void*>(TplChangers::Raises),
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
  const std::vector<TraceRecord> Armed = Fw.EventsStillArmed();
  ASSERT_EQ(Armed.size(), 1u);
  EXPECT_EQ(Armed[0].Tpl, TPL_CALLBACK);
  EXPECT_EQ(Armed[0].Origin.Image, "platform");
  EXPECT_FALSE(Armed[0].Detail.empty()); // the notify function
  (void)Open;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DXE_TEST_ASAN 1
#endif
#endif

struct PoolWriter {
  static inline uint8_t* Block = nullptr;
  static inline ptrdiff_t Offset = 0;
  static VOID EFIAPI Writes(EFI_EVENT, VOID*) { Block[Offset] = 0; }
};

// A write just past either end of a pool block is caught when the block is freed, or at the end
// of the callback that made it; a write to freed pool at the end of the callback.
TEST_F(StrictTest, WritesOutsideAPoolBlockAreBreaches) {
  const struct {
    ptrdiff_t Offset;
    bool FreeFirst;
    const char* Finds; // in the breach text
  } Cases[] = {
      {24, false, "past the end"}, {-1, false, "before the start"}, {3, true, "write after free"}};
  for (const auto& Case : Cases) {
#ifdef DXE_TEST_ASAN
    if (Case.FreeFirst) {
      continue; // freed pool is poisoned under the sanitizer, which stops the write itself
    }
#endif
    const size_t Before = Fw.Log().Count(TraceKind::Breach);
    VOID* Buffer = nullptr;
    ASSERT_EQ(Bs()->AllocatePool(EfiBootServicesData, 24, &Buffer), EFI_SUCCESS);
    PoolWriter::Block = static_cast<uint8_t*>(Buffer);
    PoolWriter::Offset = Case.Offset;
    if (Case.FreeFirst) {
      Bs()->FreePool(Buffer);
    }
    EFI_EVENT Event = nullptr;
    ASSERT_EQ(
        Bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PoolWriter::Writes, nullptr, &Event),
        EFI_SUCCESS);
    Bs()->SignalEvent(Event); // the write happens in the callback, caught as it returns
    Bs()->CloseEvent(Event);
    const std::vector<TraceRecord> Found = Fw.Log().Of(TraceKind::Breach);
    ASSERT_EQ(Found.size(), Before + 1) << Case.Finds;
    EXPECT_NE(Found.back().Detail.find(Case.Finds), std::string::npos) << Found.back().Detail;
    if (!Case.FreeFirst) {
      EXPECT_EQ(Bs()->FreePool(Buffer), EFI_SUCCESS); // reported once, then freed as usual
      EXPECT_EQ(Fw.Log().Count(TraceKind::Breach), Before + 1);
    }
  }
}

// Outside any callback a write past the end is caught by FreePool.
TEST_F(StrictTest, FreePoolChecksTheGuards) {
  VOID* Buffer = nullptr;
  ASSERT_EQ(Bs()->AllocatePool(EfiBootServicesData, 5, &Buffer), EFI_SUCCESS);
  static_cast<uint8_t*>(Buffer)[5] = 1;
  EXPECT_EQ(Bs()->FreePool(Buffer), EFI_SUCCESS);
  EXPECT_EQ(Breaches("FreePool"), 1u);
}

struct StackUser {
  static inline size_t Depth = 0;
  // Uses about 4 KiB of stack per level, Depth levels deep.
  [[gnu::noinline]] static size_t Recurse(size_t Level) {
    uint8_t Frame[4000];
    std::memset(Frame, static_cast<int>(Level), sizeof(Frame));
    asm volatile("" : : "r"(Frame) : "memory"); // the frame is really used
    return Level >= Depth ? Frame[0] : Recurse(Level + 1) + Frame[sizeof(Frame) - 1];
  }
  static VOID EFIAPI Uses(EFI_EVENT, VOID*) { Recurse(0); }
};

// Every callback runs on the firmware's 128 KiB stack; the depth it reached is in the trace.
TEST_F(StrictTest, EachCallbackRecordsItsStackHighWater) {
  for (size_t Depth : {2, 12}) {
    StackUser::Depth = Depth;
    EFI_EVENT Event = nullptr;
    ASSERT_EQ(Bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, StackUser::Uses, nullptr, &Event),
              EFI_SUCCESS);
    Bs()->SignalEvent(Event);
    Bs()->CloseEvent(Event);
    const std::vector<TraceRecord> Marks = Fw.Log().Of(TraceKind::StackHighWater);
    ASSERT_FALSE(Marks.empty());
    EXPECT_GE(Marks.back().Size, (Depth + 1) * 4000) << Depth;
    EXPECT_LT(Marks.back().Size, 128u * 1024) << Depth;
  }
  EXPECT_GE(Fw.StackHighWater()["platform"], 13u * 4000); // the deepest run of the two
}

// Running past the stack's end hits its guard page: a breach, and the boot ends there instead
// of the host crashing.
TEST_F(StrictTest, AStackOverflowEndsTheBootAsABreach) {
  StackUser::Depth = 64; // 256 KiB: twice the stack
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(Bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, StackUser::Uses, nullptr, &Event),
            EFI_SUCCESS);
  EXPECT_FALSE(Fw.Run([&] { Bs()->SignalEvent(Event); }));
  ASSERT_TRUE(Fw.Reset().has_value());
  EXPECT_TRUE(Fw.Reset()->Breach);
  EXPECT_EQ(Breaches("stack"), 1u);
  EXPECT_EQ(Fw.Log().Count(TraceKind::Reset), 0u);
}

struct LateToucher {
  static inline volatile uint8_t* Target = nullptr;
  static VOID EFIAPI Touches(EFI_EVENT, VOID*) { Target[0] = 1; }
};

// Boot-services pool and pages are gone after ExitBootServices: a touch from a runtime callback
// is a breach where it happens, and ends the boot. Runtime pool stays reachable.
TEST(StrictMemory, TouchingBootServicesMemoryAfterExitIsABreach) {
  const struct {
    bool Pages;
    EFI_MEMORY_TYPE Type;
    bool Breach;
  } Cases[] = {{false, EfiBootServicesData, true},
               {true, EfiBootServicesData, true},
               {false, EfiRuntimeServicesData, false}};
  for (const auto& Case : Cases) {
    Firmware Boot;
    EFI_BOOT_SERVICES* Services = Boot.BootServices();
    if (Case.Pages) {
      EFI_PHYSICAL_ADDRESS Address = 0;
      ASSERT_EQ(Services->AllocatePages(AllocateAnyPages, Case.Type, 1, &Address), EFI_SUCCESS);
      LateToucher::Target = reinterpret_cast<uint8_t*>(Address);
    } else {
      VOID* Buffer = nullptr;
      ASSERT_EQ(Services->AllocatePool(Case.Type, 32, &Buffer), EFI_SUCCESS);
      LateToucher::Target = static_cast<uint8_t*>(Buffer);
    }
    EFI_EVENT Event = nullptr;
    ASSERT_EQ(Services->CreateEvent(EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE, TPL_NOTIFY,
                                    LateToucher::Touches, nullptr, &Event),
              EFI_SUCCESS);
    ASSERT_EQ(Boot.ExitBootServices(), EFI_SUCCESS);
    Boot.SetVirtualAddressMap();
    EXPECT_EQ(Boot.BootEnded(), Case.Breach) << Case.Pages << " " << Case.Type;
    size_t Touches = 0;
    for (const auto& Record : Boot.Log().Of(TraceKind::Breach)) {
      Touches += Record.Service == "ExitBootServices" &&
                 Record.Detail.find("after ExitBootServices") != std::string::npos;
    }
    EXPECT_EQ(Touches, Case.Breach ? 1u : 0u) << Case.Pages << " " << Case.Type;
  }
}

} // namespace
} // namespace emu::test
