// The emulated machine: dispatch, unclaimed accesses, virtual-time costs, processor state, and
// its PM timer and POST-code devices as drivers reach them through HOST_MACHINE.
#include <gtest/gtest.h>

#include <thread>

#include "platform/machine/fixed_registers.h"
#include "platform/machine/machine.h"
#include "platform/machine/pm_timer.h"
#include "platform/machine/post_code_port.h"
#include "platform/machine/runaway_watchdog.h"

namespace emu {
namespace {

// Rounds up, so that a count cut to whole ticks lands on Ticks itself. 364 ticks last 101688.9 ns:
// at 101689 the timer shows 364, while a rounded-down 101688 would still show 363.
uint64_t NsForTicks(uint64_t Ticks) {
  return (Ticks * 1'000'000'000 + kPmTimerHz - 1) / kPmTimerHz;
}

TEST(MachineTest, UnclaimedPortsAndMmioReadAllOnesAndWritesAreRecorded) {
  Machine M;
  const HOST_MACHINE* Host = M.Host();
  EXPECT_EQ(Host->IoRead(Host->Context, 0x60, 1), 0xFFu);
  EXPECT_EQ(Host->IoRead(Host->Context, 0x60, 2), 0xFFFFu);
  EXPECT_EQ(Host->IoRead(Host->Context, 0x60, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Host->MmioRead(Host->Context, kPmcBase, 8), ~0ULL);
  EXPECT_EQ(Host->IoRead(Host->Context, 0x60, 3), 0xFFFFFFu); // no such width: nothing answers
  Host->IoWrite(Host->Context, 0x70, 2, 0x12345);
  // The five reads above left no entry, so the one record is the write.
  ASSERT_EQ(M.Accesses().size(), 1u);
  EXPECT_EQ(M.Accesses()[0].What, BusAccess::PortWrite);
  EXPECT_EQ(M.Accesses()[0].Value, 0x2345u); // cut to the access width
}

TEST(MachineTest, AccessesCostVirtualTime) {
  Machine M;
  const HOST_MACHINE* Host = M.Host();
  Host->IoRead(Host->Context, 0x60, 1);
  EXPECT_EQ(M.Clock().Nanoseconds(), M.Costs().PortReadNs);
  Host->Pause(Host->Context);
  EXPECT_EQ(M.Clock().Nanoseconds(), M.Costs().PortReadNs + M.Costs().PauseNs);
  VirtualClock Boot;
  Boot.AdvanceMicroseconds(500);
  // From here the machine charges its accesses to Boot's clock. The cost of the read and the pause
  // stays on the machine's own clock, so the next sum starts from Boot's 500 us alone.
  M.Attach(Boot, nullptr);
  Host->MmioWrite(Host->Context, kPciConfigWindowBase, 4, 0);
  EXPECT_EQ(Boot.Nanoseconds(), 500'000 + M.Costs().MmioWriteNs);
  EXPECT_EQ(Host->ReadTsc(Host->Context), (Boot.Nanoseconds()) * 2); // 2 GHz
}

TEST(MachineTest, OverlappingDevicesAreRefused) {
  Machine M;
  M.AddPortDevice<PostCodePort>(kPostCodePort, 1, M);
  EXPECT_THROW(M.AddPortDevice<PostCodePort>(0x7E, 4, M), std::invalid_argument);
  // Two ports from 0xFFFF would need port 0x10000, past the end of the 16-bit port space.
  EXPECT_THROW(M.AddPortDevice<PostCodePort>(0xFFFF, 2, M), std::invalid_argument);
}

TEST(MachineTest, PmTimerCountsAt3579545HzAndWrapsAt24Bits) {
  Machine M;
  PmTimer& Timer = M.AddPortDevice<PmTimer>(kAcpiPmTimerPort, 4, M, PmTimerOptions{false, 0});
  EXPECT_EQ(Timer.CountAt(1'000'000'000), kPmTimerHz);
  EXPECT_EQ(Timer.CountAt(NsForTicks(364)), 364u);
  EXPECT_EQ(Timer.CountAt(NsForTicks(1ULL << 24)), 0u);
  EXPECT_EQ(Timer.CountAt(NsForTicks((1ULL << 24) + 5)), 5u);

  // The start count takes part in the wrap: 0xFFFFF0 + 0x20 is 0x1000010, and its low 24 bits are
  // 0x10.
  PmTimer Late(M, PmTimerOptions{false, 0xFFFFF0});
  EXPECT_EQ(Late.CountAt(NsForTicks(0x20)), 0x10u);

  // Read as a driver reads it: 32 bits, upper 8 bits zero, each read a microsecond later.
  const HOST_MACHINE* Host = M.Host();
  // The clock still stands at 0, since CountAt only computes. The machine charges a read before
  // the device samples the time, so that cost comes off here; otherwise the first read would come
  // about 3.58 ticks later, already past the wrap.
  M.Clock().Advance(NsForTicks(0xFFFFFE) - M.Costs().PortReadNs);
  uint64_t First = Host->IoRead(Host->Context, kAcpiPmTimerPort, 4);
  EXPECT_EQ(First, 0xFFFFFEu);
  uint64_t Second = Host->IoRead(Host->Context, kAcpiPmTimerPort, 4);
  EXPECT_EQ(Second, 0x1u); // 3.58 ticks later, past the wrap
  // A byte at offset 2 is bits 16 to 23 of the count: 0xFF just before the wrap, 0 now at about 5
  // ticks.
  EXPECT_EQ(Host->IoRead(Host->Context, kAcpiPmTimerPort + 2, 1), 0u);
}

TEST(MachineTest, StoppedPmTimerReadsAllOnes) {
  Machine M;
  M.AddPortDevice<PmTimer>(kAcpiPmTimerPort, 4, M, PmTimerOptions{true, 0});
  const HOST_MACHINE* Host = M.Host();
  M.Clock().AdvanceMicroseconds(1000);
  EXPECT_EQ(Host->IoRead(Host->Context, kAcpiPmTimerPort, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Host->IoRead(Host->Context, kAcpiPmTimerPort, 4), 0xFFFFFFFFu);
}

TEST(MachineTest, StuckPmTimerKeepsItsStartCountAndCountsReads) {
  Machine M;
  PmTimer& Timer =
      M.AddPortDevice<PmTimer>(kAcpiPmTimerPort, 4, M, PmTimerOptions{false, 0x123456, true});
  const HOST_MACHINE* Host = M.Host();
  M.Clock().AdvanceMicroseconds(1000);
  EXPECT_EQ(Host->IoRead(Host->Context, kAcpiPmTimerPort, 4), 0x123456u);
  M.Clock().AdvanceMicroseconds(1000);
  EXPECT_EQ(Host->IoRead(Host->Context, kAcpiPmTimerPort, 4), 0x123456u);
  EXPECT_EQ(Timer.Observations().Mode, "stuck");
  EXPECT_EQ(Timer.Observations().Reads, 2u);
}

TEST(MachineTest, PostCodesAreLoggedInOrderWithTheirTime) {
  Machine M;
  Trace Log(M.Clock());
  M.Attach(M.Clock(), &Log);
  PostCodePort& Port = M.AddPortDevice<PostCodePort>(kPostCodePort, 1, M);
  const HOST_MACHINE* Host = M.Host();
  Host->IoWrite(Host->Context, kPostCodePort, 1, 0x00);
  M.Clock().AdvanceMicroseconds(10);
  Host->IoWrite(Host->Context, kPostCodePort, 1, 0x7F);
  ASSERT_EQ(Port.Codes().size(), 2u);
  EXPECT_EQ(Port.Codes()[0].Value, 0x00);
  EXPECT_EQ(Port.Codes()[0].TimeNs, 1000u);
  EXPECT_EQ(Port.Codes()[1].Value, 0x7F);
  // The first write brings the clock to 1000 ns, 10'000 ns pass, and the second write's own 1000
  // ns are charged before the device notes the time.
  EXPECT_EQ(Port.Codes()[1].TimeNs, 12'000u);
  EXPECT_EQ(Host->IoRead(Host->Context, kPostCodePort, 1), 0x7Fu);
  // The port read just above is not among the effects; the two writes are.
  auto Writes = Log.Of(TraceKind::Effect);
  ASSERT_EQ(Writes.size(), 2u);
  EXPECT_EQ(Writes[1].Service, "IoWrite");
  EXPECT_EQ(Writes[1].Handle, kPostCodePort);
  EXPECT_EQ(Writes[1].Value, 0x7Fu);
}

TEST(MachineTest, ProcessorStateIsPerProcessorAndFollowsTheThread) {
  Machine M(MachineOptions{.ProcessorCount = 2});
  const HOST_MACHINE* Host = M.Host();
  Host->WriteMsr(Host->Context, kMsrMtrrPhysBase0, 0xC0000001);
  Host->SetInterruptFlag(Host->Context, FALSE);
  Host->Wbinvd(Host->Context);
  std::thread Application([&] {
    // The index belongs to the calling thread, so the main thread goes on as processor 0. It must
    // be set before the first access here, or the checks below would see processor 0's state.
    Machine::SetCurrentProcessorIndex(1);
    EXPECT_EQ(Host->ReadMsr(Host->Context, kMsrMtrrPhysBase0), 0u);
    // Bit 9 is the interrupt flag. Processor 0 cleared its own before this thread began; processor
    // 1 still has it set.
    EXPECT_EQ(Host->ReadEflags(Host->Context) & 0x200, 0x200u);
    Host->WriteCr(Host->Context, 4, 0x1234);
  });
  Application.join();
  EXPECT_EQ(Host->ReadMsr(Host->Context, kMsrMtrrPhysBase0), 0xC0000001u);
  EXPECT_EQ(Host->ReadEflags(Host->Context) & 0x200, 0u);
  EXPECT_EQ(M.ProcessorAt(0).CacheFlushes, 1u);
  EXPECT_EQ(M.ProcessorAt(1).Cr4, 0x1234u);
  EXPECT_EQ(M.ProcessorAt(0).MsrWrites().size(), 1u);
  UINT32 Registers[4];
  Host->Cpuid(Host->Context, 1, 0, Registers);
  EXPECT_NE(Registers[3] & (1u << 12), 0u); // MTRRs present
}

TEST(MachineTest, UnimplementedMsrsAndControlRegistersAreBreaches) {
  Machine M;
  Trace Log(M.Clock());
  M.Attach(M.Clock(), &Log);
  const HOST_MACHINE* Host = M.Host();
  uint64_t Cr4 = M.ProcessorAt(0).Cr4;
  Host->WriteCr(Host->Context, 2, 0x1234);
  EXPECT_EQ(Host->ReadCr(Host->Context, 8), 0u);
  EXPECT_EQ(M.ProcessorAt(0).Cr4, Cr4);
  EXPECT_EQ(Host->ReadMsr(Host->Context, 0x1A0), 0u);
  EXPECT_EQ(Host->ReadMsr(Host->Context, kMsrMtrrDefType), 0xC06u);
  // One each for the CR2 write, the CR8 read and MSR 0x1A0; the default-type MSR is implemented
  // and adds none.
  EXPECT_EQ(Log.Count(TraceKind::Breach), 3u);
}

TEST(MachineTest, ABusyWaitOnAStoppedTimerEndsTheBootInsteadOfHanging) {
  Machine M;
  Firmware Boot(FirmwareOptions{.Machine = M.Host()});
  M.Attach(Boot.Clock(), &Boot.Log());
  M.AddPortDevice<PmTimer>(kAcpiPmTimerPort, 4, M, PmTimerOptions{true, 0});
  EndBootOnRunaway(M, Boot, 50'000'000);
  const HOST_MACHINE* Host = M.Host();
  uint64_t Polls = 0;
  EXPECT_FALSE(Boot.Run([&] {
    // Bit 23 of deadline minus count turns on once a running count has passed 0x100. The stopped
    // timer gives 0xFFFFFFFF, the low 32 bits of the difference stay 0x101 and bit 23 stays clear,
    // so the loop has no end of its own.
    while (((0x100 - Host->IoRead(Host->Context, kAcpiPmTimerPort, 4)) & 0x800000) == 0) {
      Host->Pause(Host->Context);
      ++Polls;
    }
  }));
  ASSERT_TRUE(Boot.Reset().has_value());
  EXPECT_EQ(Boot.Reset()->Service, kRunawayService);
  EXPECT_GT(Boot.Clock().Nanoseconds(), 50'000'000u);
  // At 1000 ns a read, 50'000 reads alone would use up the 50 ms, and the pauses leave room for
  // fewer.
  EXPECT_LT(Polls, 50'000u);

  // A wait that writes between its reads is not a runaway.
  Machine Writer;
  bool Ended = false;
  Writer.SetRunawayLimit(10'000, [&] { Ended = true; });
  // The hundred rounds together last far longer than the limit, so Ended stays false only because
  // the writes break up the run of reads. Port 0x80 has no device on this machine: an unclaimed
  // write is enough.
  for (int Round = 0; Round < 100; ++Round) {
    Writer.IoRead(0x60, 1);
    Writer.IoWrite(0x80, 1, 0);
  }
  EXPECT_FALSE(Ended);
}

} // namespace
} // namespace emu
