// MP services on host threads: processor counts, WhoAmI on every processor, StartupAllAPs running
// the procedure once on each application processor bound to its own emulated processor, its
// refusals, and the check that the shared argument stays unchanged.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/cpu/mp_services.h"

namespace emu {
namespace {

// The procedures receive only the caller's argument, so they reach the protocol through this
// global, which the fixture's constructor sets for each test.
EFI_MP_SERVICES_PROTOCOL* gMp = nullptr;
// Atomic because application processors are host threads that may run the procedure at the same
// time. The index is the processor number.
std::atomic<uint32_t> gSeen[8];

VOID EFIAPI NoteWhoAmI(VOID*) {
  // 99 lies outside the array, so a call that reports success without writing a number is not
  // counted for any processor.
  UINTN Number = 99;
  if (gMp->WhoAmI(gMp, &Number) == EFI_SUCCESS && Number < 8) {
    gSeen[Number].fetch_add(1);
  }
}

// Each processor's own state: its CR3 takes its number.
VOID EFIAPI SetCr3(VOID* Argument) {
  auto* Hardware = static_cast<Machine*>(Argument);
  // The current processor is found from the calling thread, so one shared Machine pointer is
  // enough: processor 3 writes 0x3000 into its own CR3.
  Hardware->CurrentProcessor().Cr3 = 0x1000 * Machine::CurrentProcessorIndex();
}

// Just one processor flips the byte. If an even number of them did so, the XOR would restore it
// and the change would go unseen.
VOID EFIAPI ScribbleOnArgument(VOID* Argument) {
  if (Machine::CurrentProcessorIndex() == 1) {
    static_cast<uint8_t*>(Argument)[3] ^= 0xFF;
  }
}

class MpServicesTest : public testing::Test {
protected:
  explicit MpServicesTest(size_t Processors = 5)
      : Log(Clock), Hardware({.ProcessorCount = Processors}), Mp(Environment(), Hardware, 16) {
    gMp = Mp.Interface();
    // The counters are globals and outlive each test's fixture.
    for (auto& Count : gSeen) {
      Count = 0;
    }
  }
  ProtocolEnvironment Environment() {
    ProtocolEnvironment E;
    E.Log = &Log;
    return E;
  }
  EFI_STATUS StartAll(EFI_AP_PROCEDURE Procedure, VOID* Argument, BOOLEAN SingleThread = FALSE,
                      EFI_EVENT WaitEvent = nullptr) {
    // With no wait event the call blocks until the procedures are done, so callers can check
    // results at once. The timeout of zero sets no limit.
    return gMp->StartupAllAPs(gMp, Procedure, SingleThread, WaitEvent, 0, Argument, nullptr);
  }
  size_t Breaches() const { return Log.Count(TraceKind::Breach); }

  // Members are built in this order, and it matters: the log takes the clock, and the services
  // take the log's address and the machine.
  VirtualClock Clock;
  Trace Log;
  Machine Hardware;
  MpServices Mp;
};

TEST_F(MpServicesTest, CountsAndTheBootProcessorsNumber) {
  // Number starts at 7 so that the 0 expected below must have been written by WhoAmI.
  UINTN Count = 0, Enabled = 0, Number = 7;
  EXPECT_EQ(gMp->GetNumberOfProcessors(gMp, &Count, &Enabled), EFI_SUCCESS);
  EXPECT_EQ(Count, 5u);
  EXPECT_EQ(Enabled, 5u);
  EXPECT_EQ(gMp->WhoAmI(gMp, &Number), EFI_SUCCESS);
  EXPECT_EQ(Number, 0u);
  EXPECT_EQ(gMp->GetNumberOfProcessors(gMp, nullptr, &Enabled), EFI_INVALID_PARAMETER);
  EXPECT_EQ(gMp->WhoAmI(gMp, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(MpServicesTest, EveryApplicationProcessorRunsTheProcedureOnceOnItsOwnState) {
  for (BOOLEAN SingleThread : {FALSE, TRUE}) {
    for (auto& Count : gSeen) {
      // Without this the second pass would find two runs for each processor.
      Count = 0;
    }
    ASSERT_EQ(StartAll(NoteWhoAmI, nullptr, SingleThread), EFI_SUCCESS);
    EXPECT_EQ(gSeen[0].load(), 0u); // not the boot processor
    for (size_t P = 1; P < 5; ++P) {
      EXPECT_EQ(gSeen[P].load(), 1u) << P;
    }
  }
  ASSERT_EQ(StartAll(SetCr3, &Hardware), EFI_SUCCESS);
  // SetCr3 would have stored 0 here, so the old value shows that the boot processor did not run
  // it.
  EXPECT_EQ(Hardware.ProcessorAt(0).Cr3, 0x00800000u);
  for (size_t P = 1; P < 5; ++P) {
    EXPECT_EQ(Hardware.ProcessorAt(P).Cr3, 0x1000 * P);
  }
  EXPECT_EQ(Breaches(), 0u);
}

TEST_F(MpServicesTest, RefusalsAndAChangedSharedArgument) {
  int Event = 0;
  EXPECT_EQ(StartAll(nullptr, nullptr), EFI_INVALID_PARAMETER);
  // Any non-null event asks for a start that does not block, which is refused.
  EXPECT_EQ(StartAll(NoteWhoAmI, nullptr, FALSE, &Event), EFI_UNSUPPORTED);
  uint8_t Shared[16] = {};
  // The call still succeeds; the changed argument shows up only as a breach in the log.
  EXPECT_EQ(StartAll(ScribbleOnArgument, Shared), EFI_SUCCESS);
  EXPECT_EQ(Breaches(), 1u);
}

class SingleProcessor : public MpServicesTest {
protected:
  // A single processor is the boot processor, so none is left to start.
  SingleProcessor() : MpServicesTest(1) {}
};

TEST_F(SingleProcessor, NoApplicationProcessorToStart) {
  EXPECT_EQ(StartAll(NoteWhoAmI, nullptr), EFI_NOT_STARTED);
}

} // namespace
} // namespace emu
