// How good the calculation is: on thousands of small generated maps its settings are checked to
// reproduce the map exactly, and their number is compared with the true minimum found by an
// exhaustive search over every placement of power-of-two blocks. Exactness is asserted; the
// excess over the minimum is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include "board/cache/mtrr_calculate.h"

namespace {

constexpr uint32_t UC = 0, WC = 1, WT = 4, WP = 5, WB = 6;
constexpr uint32_t kTypes[] = {UC, WC, WT, WP, WB};
constexpr uint64_t MiB = 1ULL << 20;
constexpr int kUnits = 16; // the space [0, 16 MiB) in 1 MiB units; unit 0 is the fixed range
constexpr int kUndefined = -1;
// Generated maps, each with all five default types; fewer where sanitizers slow every step.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DXE_SLOW_BUILD 1
#endif
#endif
#if defined(DXE_SLOW_BUILD)
constexpr int kRounds = 100;
#else
constexpr int kRounds = 800;
#endif

// The type the processor gives an address covered by settings of the types in Set (a bit per
// type), or kUndefined for an overlap the architecture leaves undefined.
int Resolve(unsigned Set, uint32_t Default) {
  if (Set == 0) {
    return static_cast<int>(Default);
  }
  if (Set & (1u << UC)) {
    return UC;
  }
  if (Set == ((1u << WT) | (1u << WB))) {
    return WT;
  }
  if ((Set & (Set - 1)) == 0) {
    return __builtin_ctz(Set);
  }
  return kUndefined;
}

// The least number of blocks over the subtree of the block [First, First + Size) units, given
// the types of the blocks above it. Settings placed at a block are a type set; every subset of
// the five types is tried at every block. Variants: unit 0 free (the fixed ranges decide it) or
// held to its type; the whole space usable as one block or not (address 0 then has the
// alignment of half the space, as the calculation gives it).
class ExhaustiveMinimum {
public:
  ExhaustiveMinimum(const std::vector<uint32_t>& Units, uint32_t Default, bool FirstUnitFree,
                    bool WholeSpace)
      : Units(Units), Default(Default), FirstUnitFree(FirstUnitFree), WholeSpace(WholeSpace),
        Memo() {
    Memo.fill(kUnknown);
  }

  int Solve() { return Best(0, kUnits, 0); }

private:
  int Best(int First, int Size, unsigned Above) {
    int& Known = Memo[(kUnits / Size + First / Size) * 128 + Above]; // blocks numbered as a heap
    if (Known != kUnknown) {
      return Known;
    }
    int Least = kInfinite;
    for (unsigned Here = 0; Here < (Size == kUnits && !WholeSpace ? 1u : 32u); ++Here) {
      unsigned Set = 0;
      for (int T = 0; T < 5; ++T) {
        if (Here & (1u << T)) {
          Set |= 1u << kTypes[T];
        }
      }
      if ((Set & Above) != 0) {
        continue; // a type the blocks above already give adds nothing
      }
      int Cost = __builtin_popcount(Here);
      unsigned Covering = Above | Set;
      if (Size == 1) {
        if (!(First == 0 && FirstUnitFree) &&
            Resolve(Covering, Default) != static_cast<int>(Units[First])) {
          continue;
        }
      } else {
        int Left = Best(First, Size / 2, Covering);
        int Right = Best(First + Size / 2, Size / 2, Covering);
        if (Left >= kInfinite || Right >= kInfinite) {
          continue;
        }
        Cost += Left + Right;
      }
      Least = std::min(Least, Cost);
    }
    Known = Least;
    return Least;
  }

  static constexpr int kInfinite = 1 << 20;
  static constexpr int kUnknown = -1;
  const std::vector<uint32_t>& Units;
  uint32_t Default;
  bool FirstUnitFree;
  bool WholeSpace;
  std::array<int, 2 * kUnits * 128> Memo; // by block and the type bits above it
};

// A map of a few ranges of random types over units 1 to 15, unit 0 UC as the image update
// leaves it.
std::vector<uint32_t> RandomUnits(std::mt19937& Random) {
  std::vector<uint32_t> Units(kUnits, UC);
  int Ranges = 1 + static_cast<int>(Random() % 6);
  std::vector<int> Cuts = {1, kUnits};
  for (int K = 1; K < Ranges; ++K) {
    Cuts.push_back(1 + static_cast<int>(Random() % (kUnits - 1)));
  }
  std::sort(Cuts.begin(), Cuts.end());
  for (size_t K = 0; K + 1 < Cuts.size(); ++K) {
    uint32_t Type = kTypes[Random() % 5];
    for (int U = Cuts[K]; U < Cuts[K + 1]; ++U) {
      Units[U] = Type;
    }
  }
  return Units;
}

std::vector<TypedRange> MapOf(const std::vector<uint32_t>& Units) {
  std::vector<TypedRange> Map;
  for (int U = 0; U < kUnits; ++U) {
    if (!Map.empty() && Map.back().type == Units[U]) {
      Map.back().length += MiB;
    } else {
      Map.push_back({U * MiB, MiB, Units[U]});
    }
  }
  return Map;
}

// Excess of the calculation over one minimum, gathered over all maps.
struct Excess {
  explicit Excess(const char* What) : What(What) {}
  const char* What;
  int Maps = 0, Worse = 0, Worst = 0;
  std::map<int, int> Histogram;
  void Add(int Got, int Minimum) {
    int E = Got - Minimum;
    ASSERT_GE(E, 0) << What;
    ++Maps;
    Worse += E > 0;
    Worst = std::max(Worst, E);
    Histogram[E]++;
  }
  void Print() const {
    std::printf("%s: %d maps, %d (%.1f%%) use more settings, worst excess %d (", What, Maps, Worse,
                100.0 * Worse / Maps, Worst);
    for (auto [E, Count] : Histogram) {
      std::printf(" +%d: %d", E, Count);
    }
    std::printf(" )\n");
  }
};

TEST(CalculationQuality, ReproducesEveryMapAndReportsItsExcessOverTheMinimum) {
  std::mt19937 Random(20261223);
  std::vector<uint64_t> Scratch(0x4000 / 8);
  int Failed = 0;
  Excess True("against the true minimum");
  Excess NoWholeSpace("against the minimum without a whole-space block");
  Excess OwnInput("on its own input (first MiB held UC, its exact setting counted)");
  for (int Round = 0; Round < kRounds; ++Round) {
    std::vector<uint32_t> Units = RandomUnits(Random);
    for (uint32_t Default : kTypes) {
      std::vector<TypedRange> Map = MapOf(Units);
      std::vector<TypedRange> Out(64);
      UINTN Count = 0;
      UINTN Size = 0x4000;
      EFI_STATUS Status =
          CalculateVariableMtrrs(Default, 8 * MiB, Map.data(), Map.size(), Scratch.data(), &Size,
                                 Out.data(), Out.size(), &Count);
      if (Status != EFI_SUCCESS) {
        ++Failed;
        continue;
      }
      Out.resize(Count);
      int Raw = static_cast<int>(Out.size());
      // The first MiB belongs to the fixed ranges: its exact setting is dropped, as the image
      // update does.
      auto FirstMiB = std::find_if(Out.begin(), Out.end(), [](const TypedRange& R) {
        return R.base == 0 && R.length == MiB;
      });
      if (FirstMiB != Out.end()) {
        Out.erase(FirstMiB);
      }
      for (int U = 1; U < kUnits; ++U) {
        unsigned Set = 0;
        for (const TypedRange& R : Out) {
          if (R.base <= U * MiB && U * MiB < R.base + R.length) {
            Set |= 1u << R.type;
          }
        }
        ASSERT_EQ(Resolve(Set, Default), static_cast<int>(Units[U]))
            << "unit " << U << " with default " << Default;
      }
      int Got = static_cast<int>(Out.size());
      True.Add(Got, ExhaustiveMinimum(Units, Default, true, true).Solve());
      NoWholeSpace.Add(Got, ExhaustiveMinimum(Units, Default, true, false).Solve());
      OwnInput.Add(Raw, ExhaustiveMinimum(Units, Default, false, false).Solve());
    }
  }
  EXPECT_EQ(Failed, 0);
  True.Print();
  NoWholeSpace.Print();
  OwnInput.Print();
}

} // namespace
