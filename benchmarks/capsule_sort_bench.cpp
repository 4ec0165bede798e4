// Sorting a 10,000-entry capsule directory: the driver's sort against std::sort with the same
// comparison, on random, sorted, reversed and all-equal listings.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "capsule/dir_entry_order.h"
#include "capsule/dir_entry_sort.h"

namespace {

constexpr size_t ENTRIES = 10000;

// Order points into the heap buffers that Records owns. Moving a Listing keeps those pointers
// valid, but a copy's Order would still point into the source's buffers.
struct Listing {
  std::vector<std::vector<uint8_t>> Records;
  std::vector<EFI_FILE_INFO*> Order;
};

// Shapes: 0 random, 1 sorted, 2 reversed, 3 all equal.
Listing Make(int Shape) {
  Listing L;
  // The fixed seed gives both benchmarks the same random listing.
  std::mt19937 Random(7);
  for (size_t I = 0; I < ENTRIES; I++) {
    char Name[32];
    std::snprintf(Name, sizeof(Name), Shape == 3 ? "capsule.cap" : "Fw%06u.cap",
                  static_cast<unsigned>(Shape == 0 ? Random() % 1000000 : I));
    // The name starts at byte 80 and takes two bytes per character plus a terminator: the 12
    // characters of Fw000042.cap need 80 + 26 = 106 bytes. The zero fill supplies the high bytes
    // and the terminator.
    std::vector<uint8_t> R(80 + 2 * (std::strlen(Name) + 1), 0);
    for (size_t C = 0; Name[C] != 0; C++)
      R[80 + 2 * C] = static_cast<uint8_t>(Name[C]);
    L.Records.push_back(std::move(R));
  }
  for (auto& R : L.Records)
    L.Order.push_back(reinterpret_cast<EFI_FILE_INFO*>(R.data()));
  if (Shape == 2)
    std::reverse(L.Order.begin(), L.Order.end());
  return L;
}

void DriverSort(benchmark::State& State) {
  Listing L = Make(static_cast<int>(State.range(0)));
  for (auto _ : State) {
    // The sort works in place, so without a fresh copy every pass after the first would time
    // sorted input.
    State.PauseTiming();
    std::vector<EFI_FILE_INFO*> Work = L.Order;
    State.ResumeTiming();
    SortDirEntries(Work.data(), Work.size());
    benchmark::DoNotOptimize(Work.data());
  }
}

void StdSort(benchmark::State& State) {
  Listing L = Make(static_cast<int>(State.range(0)));
  for (auto _ : State) {
    State.PauseTiming();
    std::vector<EFI_FILE_INFO*> Work = L.Order;
    State.ResumeTiming();
    // Equal entries must yield false here, because std::sort requires a strict ordering.
    std::sort(Work.begin(), Work.end(),
              [](EFI_FILE_INFO* A, EFI_FILE_INFO* B) { return CompareDirEntries(A, B) < 0; });
    benchmark::DoNotOptimize(Work.data());
  }
}

} // namespace

BENCHMARK(DriverSort)->DenseRange(0, 3)->ArgName("shape");
BENCHMARK(StdSort)->DenseRange(0, 3)->ArgName("shape");
