// Any bytes decoded as a PTDT table and as a CPER hardware error record, the way the report
// reads them from an exported boot: a decoded view with its problems named, never a read past
// the bytes or a crash. Input: the bytes of one table or record.
#include <cstdint>
#include <vector>

#include "tools/report/telemetry_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // An exact-size copy, so that a read past the end shows under AddressSanitizer.
  const std::vector<uint8_t> Bytes(Data, Data + Size);
  (void)dxe_tools::DecodePtdtRecords(Bytes).dump();
  (void)dxe_tools::DecodeCper(Bytes).dump();
  return 0;
}
