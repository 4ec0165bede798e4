// A telemetry table handed back by the firmware, of any content, in a buffer of exactly the
// Length it declares (cut to the input, and never shorter than a header): the first
// hardware-error-record pass, the boot-time update and the exit-boot-services pass read and patch
// only inside it and free what they take.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/telemetry/motherboard_health.h"
#include "tests/unit/telemetry/fake_telemetry.cpp"
#include "tests/unit/telemetry/telemetry_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 8) {
    return 0;
  }
  // A table always has its header; its Length may say anything up to the bytes that follow.
  uint32_t Length;
  std::memcpy(&Length, Data + 4, 4);
  const size_t Bytes = Length < Size ? Length : Size;
  fake::Bytes Table(Data, Data + Bytes);
  if (Table.size() < 36) {
    Table.resize(36, 0);
  }
  if (Length > Table.size()) {
    uint32_t Cut = static_cast<uint32_t>(Table.size());
    std::memcpy(Table.data() + 4, &Cut, 4);
  }
  telemetry_test::Board B;
  auto* Ptdt = reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER*>(Table.data());
  WriteHwErrRecords(Ptdt);
  fake::Bytes BootTable(56, 0);
  std::memcpy(BootTable.data(), "FBPT", 4);
  BootTable[4] = 56;
  BootTable[32] = 0x40;
  MOTHERBOARD_HEALTH Health = {1000, 3, {}};
  RecordBootTimeInPtdt(Ptdt, BootTable.data(), &Health);
  const int Allocations = B.Allocations;
  // The reservation outlives the later pass: boot-services memory that is not freed inside exit
  // boot services.
  void* const Reserved = mReservedHwErrRecord;
  mHwErrFirstPass = FALSE;
  WriteHwErrRecords(Ptdt);
  if (B.Allocations != Allocations) {
    std::fprintf(stderr, "ptdt_fuzz: the later pass allocated\n");
    std::abort();
  }
  if (B.Pool.size() != (Reserved != nullptr ? 1u : 0u) ||
      (Reserved != nullptr && B.Pool.count(Reserved) == 0)) {
    std::fprintf(stderr, "ptdt_fuzz: pool left over\n");
    std::abort();
  }
  return 0;
}
