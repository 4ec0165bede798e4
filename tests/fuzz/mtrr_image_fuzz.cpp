// The MTRR code over arbitrary register contents and requests: the image update (every failure
// leaves the image as it was, pairs at VCNT and above are never touched), the whole ready-to-
// boot recomputation from captured registers, and the calculation on generated maps, whose
// every result must give each range its type under the processor's overlap rules.
// Input: byte 0 VCNT, byte 1 address width, byte 2 request type, byte 3 mode, bytes 4-19 the
// request's base and length, then the registers (11 fixed, 32 pairs, the default type) or, in
// calculation mode, the map as (pages u16, type index u8) triples.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/cache/image_memory_type.h"
#include "board/cache/mtrr_calculate.h"
#include "board/cache/ready_to_boot_mtrr.h"
#include "tests/support/register_machine.h"
#include "tests/unit/helpers/fake_firmware.h"

namespace {

[[noreturn]] void Fail(const char* What) {
  std::fprintf(stderr, "mtrr_image_fuzz: %s\n", What);
  std::abort();
}

const uint32_t kFixedMsrs[11] = {0x250, 0x258, 0x259, 0x268, 0x269, 0x26A,
                                 0x26B, 0x26C, 0x26D, 0x26E, 0x26F};

uint64_t Read64(const uint8_t* Data, size_t Size, size_t Offset) {
  uint64_t Value = 0;
  if (Offset < Size) {
    std::memcpy(&Value, Data + Offset, Size - Offset < 8 ? Size - Offset : 8);
  }
  return Value;
}

int Resolve(unsigned Set, uint32_t Default) {
  if (Set == 0) {
    return static_cast<int>(Default);
  }
  if (Set & 1u) {
    return 0;
  }
  if (Set == ((1u << 4) | (1u << 6))) {
    return 4;
  }
  return (Set & (Set - 1)) == 0 ? __builtin_ctz(Set) : -1;
}

void CalculationMode(const uint8_t* Data, size_t Size) {
  static const uint32_t kTypes[5] = {0, 1, 4, 5, 6};
  uint32_t Default = kTypes[Data[2] % 5];
  uint64_t A0 = 1ULL << (12 + Data[1] % 40);
  std::vector<TypedRange> Map;
  uint64_t Base = 0;
  for (size_t Offset = 20; Offset + 3 <= Size && Map.size() < 66; Offset += 3) {
    uint64_t Pages = 1 + (Data[Offset] | (Data[Offset + 1] << 8));
    uint32_t Type = kTypes[Data[Offset + 2] % 5];
    if (!Map.empty() && Map.back().type == Type) {
      Map.back().length += Pages << 12;
    } else {
      Map.push_back({Base, Pages << 12, Type});
    }
    Base += Pages << 12;
  }
  std::vector<TypedRange> Input = Map;
  std::vector<uint64_t> Scratch(0x4000 / 8);
  UINTN ScratchSize = 0x4000;
  std::vector<TypedRange> Out(33);
  UINTN Count = 0;
  UINTN Capacity = 1 + Data[0] % 33;
  EFI_STATUS Status =
      CalculateVariableMtrrs(Default, A0, Input.data(), Input.size(), Scratch.data(), &ScratchSize,
                             Out.data(), Capacity, &Count);
  if (Count > Capacity) {
    Fail("more settings than the output holds");
  }
  if (Status != EFI_SUCCESS) {
    return;
  }
  for (const TypedRange& Range : Map) {
    for (uint64_t Address : {Range.base, Range.base + Range.length - 4096}) {
      unsigned Set = 0;
      for (UINTN K = 0; K < Count; ++K) {
        if (Out[K].base <= Address && Address - Out[K].base < Out[K].length) {
          Set |= 1u << Out[K].type;
        }
      }
      if (Resolve(Set, Default) != static_cast<int>(Range.type)) {
        Fail("the settings do not reproduce the map");
      }
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 4) {
    return 0;
  }
  if ((Data[3] & 3) == 2) {
    CalculationMode(Data, Size);
    return 0;
  }
  fake::Firmware Firmware;
  register_machine::State& Cpu = register_machine::Machine();
  Cpu = register_machine::State{};
  register_machine::Attach();
  Cpu.Vcnt = Data[0] % 64 == 0 ? 1 : Data[0] % 64; // beyond 32 at times
  Cpu.Width = Data[1];
  MtrrImage Registers;
  for (int K = 0; K < 11; ++K) {
    Registers.fixed[K] = Cpu.Msrs[kFixedMsrs[K]] = Read64(Data, Size, 20 + 8 * K);
  }
  for (int K = 0; K < 32; ++K) {
    Registers.variable[K].base = Cpu.Msrs[0x200 + 2 * K] = Read64(Data, Size, 108 + 16 * K);
    Registers.variable[K].mask = Cpu.Msrs[0x201 + 2 * K] = Read64(Data, Size, 116 + 16 * K);
  }
  Registers.defaultType = Cpu.Msrs[0x2FF] = Read64(Data, Size, 108 + 8 * 64);
  if ((Data[3] & 3) == 1) {
    MtrrImage Image;
    RecomputeMtrrImage(&Image);
    if (Cpu.WritesOutside != 0) {
      Fail("a write to an MSR that does not exist");
    }
    HostMachineAttach(nullptr);
    return 0;
  }
  struct {
    MtrrImage Image;
    uint64_t Guard[8];
  } Block;
  std::memset(&Block, 0, sizeof(Block));
  Block.Image = Registers;
  MtrrImage Before = Block.Image;
  EFI_STATUS Status =
      SetImageMemoryType(&Block.Image, Read64(Data, Size, 4), Read64(Data, Size, 12), Data[2]);
  if (EFI_ERROR(Status) && std::memcmp(&Block.Image, &Before, sizeof(Before)) != 0) {
    Fail("a failed update changed the image");
  }
  uint32_t Vcnt = Cpu.Vcnt > 32 ? 32 : Cpu.Vcnt;
  if (std::memcmp(&Block.Image.variable[Vcnt], &Before.variable[Vcnt],
                  (32 - Vcnt) * sizeof(MtrrPair)) != 0) {
    Fail("a pair at or above VCNT changed");
  }
  for (uint64_t Guard : Block.Guard) {
    if (Guard != 0) {
      Fail("a write past the image");
    }
  }
  HostMachineAttach(nullptr);
  return 0;
}
