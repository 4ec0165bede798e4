// The processor's MTRR rules as drivers meet them through HOST_MACHINE: the cache-disable
// sequence, pairs beyond VCNT, and the effective memory type under the architecture's overlap
// rules.
#include <gtest/gtest.h>

#include <string>

#include "platform/machine/machine.h"
#include "platform/machine/processor_mtrr.h"

namespace emu {
namespace {

// Exercises the MTRR rules from two sides. Some tests write registers through the host's
// callbacks, as a driver would, and read the verdict from the breach records in the shared trace.
// The others place register values straight into a Processor with SetMsr and check what
// EffectiveMemoryType and DescribedMemoryMap make of them. Breaches add up over a test, so each
// expected count includes the earlier ones.
constexpr uint64_t kCd = 1ULL << 30;

class ProcessorMtrr : public testing::Test {
protected:
  // Members are built in declaration order: Clock before the Log that takes it, and M before Host
  // is read from it. Attach can run only in the body, once all of them exist.
  ProcessorMtrr() : Log(Clock) { M.Attach(Clock, &Log); }
  void Write(uint32_t Msr, uint64_t Value) { Host->WriteMsr(Host->Context, Msr, Value); }
  std::vector<std::string> BreachTexts() const {
    std::vector<std::string> Texts;
    for (const auto& R : Log.Records()) {
      if (R.Kind == TraceKind::Breach) {
        Texts.push_back(R.Detail);
      }
    }
    return Texts;
  }
  VirtualClock Clock;
  Trace Log;
  Machine M;
  const HOST_MACHINE* Host = M.Host();
};

TEST_F(ProcessorMtrr, WritesOutsideTheCacheDisableSequenceAreBreaches) {
  // Both conditions are broken here, yet the write adds a single breach, and it names CR0.CD.
  // DEF_TYPE.E is named only once CD is set.
  Write(0x200, 0x6); // caches on, MTRRs on
  Host->WriteCr(Host->Context, 0, Host->ReadCr(Host->Context, 0) | kCd);
  Write(0x201, 0x7F80000800); // caches off, MTRRs still on
  ASSERT_EQ(BreachTexts().size(), 2u);
  EXPECT_NE(BreachTexts()[0].find("CR0.CD clear"), std::string::npos);
  EXPECT_NE(BreachTexts()[1].find("DEF_TYPE.E set"), std::string::npos);
  // The architecture's order: caches off, MTRRs off, registers, MTRRs on, caches on.
  Write(0x2FF, 0x406);
  Write(0x202, 0x100000006);
  // 0xC06 is E (0x800), FE (0x400) and default type 6. The 0x406 written before lacks only E,
  // which is what permits the pair write between them.
  Write(0x2FF, 0xC06);
  Host->WriteCr(Host->Context, 0, Host->ReadCr(Host->Context, 0) & ~kCd);
  EXPECT_EQ(BreachTexts().size(), 2u);
  EXPECT_EQ(M.ProcessorAt(0).ReadMsr(0x202), 0x100000006u);
}

TEST_F(ProcessorMtrr, PairsAtOrAboveVcntFault) {
  Processor& Cpu = M.ProcessorAt(0);
  // The low byte is VCNT. Pair n sits at 0x200 + 2n and 0x201 + 2n, so four pairs end at 0x207 and
  // 0x208 is the first register outside.
  Cpu.SetMsr(kMsrMtrrCap, 0x504); // four pairs
  // CD set and E clear satisfy the write sequence, so the breaches counted below come from the
  // pair number alone.
  Cpu.Cr0 |= kCd;
  Cpu.SetMsr(kMsrMtrrDefType, 0x406);
  Write(0x206, 0x6);        // pair 3: allowed
  Write(0x208, 0x12345006); // pair 4: faults, the register keeps its value
  EXPECT_EQ(Cpu.ReadMsr(0x206), 0x6u);
  EXPECT_EQ(Cpu.ReadMsr(0x208), 0u);
  EXPECT_EQ(Host->ReadMsr(Host->Context, 0x209), 0u);
  // One breach is for the write to 0x208 and one for the read of 0x209; a faulting read gives 0.
  ASSERT_EQ(BreachTexts().size(), 2u);
  EXPECT_NE(BreachTexts()[0].find("VCNT 4"), std::string::npos);
}

TEST_F(ProcessorMtrr, EffectiveMemoryTypeByTheOverlapRules) {
  struct Pair {
    uint64_t Base, Mask;
  };
  // Mask bit 11 marks a pair valid, and an address matches when it agrees with the base under the
  // mask. For "one pair", 0x180000000 & 0x7F00000000 is 0x100000000, the base, so type 1 applies.
  struct Case {
    const char* Name;
    uint64_t DefType;
    std::vector<Pair> Pairs;
    uint64_t Address;
    uint8_t Type;
    bool Undefined;
  } Cases[] = {
      {"default type", 0xC06, {}, 0x200000000, 6, false},
      {"MTRRs disabled", 0x406, {{0x6, 0x7F00000800}}, 0x1000000, 0, false},
      {"fixed range", 0xC06, {{0x4, 0x7F00000800}}, 0xA0000, 0, false},
      {"fixed ranges off", 0x806, {{0x4, 0x7F00000800}}, 0xA0000, 4, false},
      {"one pair", 0xC00, {{0x100000001, 0x7F00000800}}, 0x180000000, 1, false},
      {"invalid pair ignored", 0xC06, {{0x100000000, 0x7F00000000}}, 0x100000000, 6, false},
      {"UC wins", 0xC00, {{0x6, 0x7F00000800}, {0x0, 0x7FC0000800}}, 0x200000, 0, false},
      {"WT over WB", 0xC00, {{0x6, 0x7F00000800}, {0x4, 0x7FC0000800}}, 0x200000, 4, false},
      {"WC over WB is undefined",
       0xC00,
       {{0x6, 0x7F00000800}, {0x1, 0x7FC0000800}},
       0x200000,
       0,
       true},
      {"reserved type", 0xC00, {{0x2, 0x7F00000800}}, 0x200000, 0, true},
      {"beyond the address width", 0xC00, {{0x6, 0x7F00000800}}, 0x8000000000, 6, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Processor Cpu;
    Cpu.SetMsr(kMsrMtrrDefType, C.DefType);
    Cpu.SetMsr(kMsrMtrrFix4kC0000 - 0x10, 0x0404040404040404); // 0x258: [0x80000, 0xA0000)
    Cpu.SetMsr(kMsrMtrrFix16kA0000, 0);
    for (size_t I = 0; I < C.Pairs.size(); ++I) {
      Cpu.SetMsr(0x200 + 2 * I, C.Pairs[I].Base);
      Cpu.SetMsr(0x201 + 2 * I, C.Pairs[I].Mask);
    }
    // In the last case 0x8000000000 has only bit 39 set, which the mask doesn't cover. It
    // therefore matches the pair at 0 and yields 6, not the default 0.
    MemoryTypeAt Type = EffectiveMemoryType(Cpu, C.Address);
    EXPECT_EQ(Type.Type, C.Type);
    EXPECT_EQ(Type.Undefined, C.Undefined);
  }
}

TEST_F(ProcessorMtrr, DescribedMemoryMapCoversTheAddressSpace) {
  Processor Cpu; // default WB, [0xA0000, 0xC0000) UC in the fixed registers
  Cpu.SetMsr(0x200, 0xC0000000);
  Cpu.SetMsr(0x201, 0x7FC0000800); // [3 GiB, 4 GiB) UC
  std::vector<TypedSpan> Map = DescribedMemoryMap(Cpu);
  // Neighbouring ranges of equal type are joined, which leaves WB to 0xA0000, UC to 0xC0000, WB to
  // 3 GiB, UC to 4 GiB and WB up to 2^39.
  ASSERT_EQ(Map.size(), 5u);
  EXPECT_EQ(Map[0].Base, 0u);
  EXPECT_EQ(Map[1].Base, 0xA0000u);
  EXPECT_EQ(Map[1].Type, 0u);
  EXPECT_EQ(Map[2].Base, 0xC0000u);
  EXPECT_EQ(Map[3].Base, 0xC0000000u);
  EXPECT_EQ(Map[3].Length, 0x40000000u);
  EXPECT_EQ(Map[4].Base + Map[4].Length, 1ULL << 39);
}

} // namespace
} // namespace emu
