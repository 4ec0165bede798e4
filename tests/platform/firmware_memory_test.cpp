// Pool and pages: tracking by owner, bad frees reported without harm to the host, pool left over
// after a callback, leaks at the end of the boot, failing allocations on demand.
#include "tests/platform/firmware_fixture.h"

#include <cstring>

namespace emu::test {
namespace {

using MemoryTest = FirmwareTest;

TEST_F(MemoryTest, BadFreesAreReportedAndRefused) {
  void* Buffer = nullptr;
  ASSERT_EQ(Bs()->AllocatePool(EfiBootServicesData, 24, &Buffer), EFI_SUCCESS);
  EXPECT_EQ(Bs()->FreePool(Buffer), EFI_SUCCESS);
  EXPECT_EQ(Bs()->FreePool(Buffer), EFI_INVALID_PARAMETER);
  int OnStack = 0;
  EXPECT_EQ(Bs()->FreePool(&OnStack), EFI_INVALID_PARAMETER);
  EFI_PHYSICAL_ADDRESS Page = 0;
  ASSERT_EQ(Bs()->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &Page), EFI_SUCCESS);
  EXPECT_EQ(Bs()->FreePool(reinterpret_cast<void*>(Page)), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs()->FreePages(Page, 2), EFI_NOT_FOUND);
  EXPECT_EQ(Bs()->FreePages(Page, 1), EFI_SUCCESS);
  EXPECT_EQ(Bs()->FreePages(Page, 1), EFI_NOT_FOUND);

  std::vector<std::string> Details;
  for (const auto& Record : Fw.Log().Of(TraceKind::Breach)) {
    Details.push_back(Record.Service + ": " + Record.Detail.substr(0, Record.Detail.find(" 0x")));
  }
  EXPECT_EQ(Details, (std::vector<std::string>{
                         "FreePool: double free of", "FreePool: free of unknown pointer",
                         "FreePool: pages at", "FreePages: free of 2 pages at",
                         "FreePages: double free of pages at"}));
}

TEST_F(MemoryTest, PagesAreAlignedAndHonourAMaximumAddress) {
  EFI_PHYSICAL_ADDRESS Page = 0xFFFFFFFF;
  ASSERT_EQ(Bs()->AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS, 1, &Page), EFI_SUCCESS);
  EXPECT_EQ(Page % EFI_PAGE_SIZE, 0u);
  EXPECT_LE(Page + EFI_PAGE_SIZE - 1, 0xFFFFFFFFu);
  *reinterpret_cast<volatile uint32_t*>(Page) = 0x12345678; // the memory is usable
  EXPECT_EQ(Bs()->FreePages(Page, 1), EFI_SUCCESS);
  void* Buffer = nullptr;
  EXPECT_EQ(Bs()->AllocatePool(EfiConventionalMemory, 8, &Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs()->AllocatePool(EfiMaxMemoryType, 8, &Buffer), EFI_INVALID_PARAMETER);
}

// Pool that a callback keeps is recorded against it; at the end every unfreed block is a leak,
// attributed to the callback that made it.
struct Keeper {
  static inline void* Kept = nullptr;
  static VOID EFIAPI KeepPool(EFI_EVENT, VOID*) {
    FirmwareTest::Current->Bs()->AllocatePool(EfiBootServicesData, 40, &Kept);
    void* Scratch = nullptr;
    FirmwareTest::Current->Bs()->AllocatePool(EfiBootServicesData, 8, &Scratch);
    FirmwareTest::Current->Bs()->FreePool(Scratch);
  }
};

TEST_F(MemoryTest, LeftOverAfterACallbackAndLeaksAtTheEnd) {
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(Bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Keeper::KeepPool, nullptr, &Event),
            EFI_SUCCESS);
  Bs()->SignalEvent(Event);
  const auto LeftOver = Fw.Log().Of(TraceKind::PoolLeftOver);
  ASSERT_EQ(LeftOver.size(), 1u);
  EXPECT_EQ(LeftOver[0].Size, 40u);
  EXPECT_EQ(LeftOver[0].Value, 1u);
  EXPECT_NE(LeftOver[0].Origin.Event, 0u);

  Fw.FinishBoot();
  Fw.FinishBoot();
  const auto Leaks = Fw.Log().Of(TraceKind::PoolLeak);
  ASSERT_EQ(Leaks.size(), 1u);
  EXPECT_EQ(Leaks[0].Size, 40u);
  EXPECT_EQ(Leaks[0].Origin.Event, LeftOver[0].Origin.Event);
}

// Pool two callbacks keep past their return: the one that ExitBootServices then writes into was
// kept for it (where nothing may be freed) and goes to the OS with boot-services memory; the
// other stays what it was, pool left over and never freed.
TEST_F(MemoryTest, PoolWrittenDuringExitBootServicesIsKeptNotLeaked) {
  EFI_EVENT First = nullptr;
  EFI_EVENT Second = nullptr;
  ASSERT_EQ(Bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Keeper::KeepPool, nullptr, &First),
            EFI_SUCCESS);
  Bs()->SignalEvent(First);
  void* Reserved = Keeper::Kept;
  ASSERT_EQ(Bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Keeper::KeepPool, nullptr, &Second),
            EFI_SUCCESS);
  Bs()->SignalEvent(Second);
  Fw.AddExitBootServicesHook([&] { std::memset(Reserved, 0x43, 40); });
  ASSERT_EQ(Fw.ExitBootServices(), EFI_SUCCESS);
  Fw.FinishBoot();
  const auto Kept = Fw.Log().Of(TraceKind::PoolKept);
  ASSERT_EQ(Kept.size(), 1u);
  EXPECT_EQ(Kept[0].Size, 40u);
  const auto LeftOver = Fw.Log().Of(TraceKind::PoolLeftOver);
  ASSERT_EQ(LeftOver.size(), 1u);
  EXPECT_NE(LeftOver[0].Origin.Event, Kept[0].Origin.Event);
  const auto Leaks = Fw.Log().Of(TraceKind::PoolLeak);
  ASSERT_EQ(Leaks.size(), 1u);
  EXPECT_EQ(Leaks[0].Origin.Event, LeftOver[0].Origin.Event);
}

// The Nth allocation fails, by its own service name or as the Nth pool allocation of any kind.
TEST_F(MemoryTest, AllocationsFailOnDemand) {
  Fw.Faults().FailCall("AllocatePool", 2, EFI_OUT_OF_RESOURCES);
  Fw.Faults().FailAllocation(3);
  int Interface = 0;
  EFI_HANDLE Handle = nullptr;
  Fw.InstallProtocol(&Handle, kTestProtocol, &Interface);
  void* Buffers[3] = {};
  EXPECT_EQ(Bs()->AllocatePool(EfiBootServicesData, 8, &Buffers[0]), EFI_SUCCESS);
  EXPECT_EQ(Bs()->AllocatePool(EfiBootServicesData, 8, &Buffers[1]), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Bs()->AllocatePool(EfiBootServicesData, 8, &Buffers[2]), EFI_SUCCESS);
  UINTN Count = 0;
  EFI_HANDLE* Handles = nullptr;
  // The refused call allocated nothing: the third allocation made is the handle array.
  EXPECT_EQ(Bs()->LocateHandleBuffer(ByProtocol, &kTestProtocol, nullptr, &Count, &Handles),
            EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Fw.Log().Count(TraceKind::FaultInjected), 2u);
  Bs()->FreePool(Buffers[0]);
  Bs()->FreePool(Buffers[2]);
}

} // namespace
} // namespace emu::test
