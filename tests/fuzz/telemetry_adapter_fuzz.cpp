// Adapters handing the ready-to-boot callback arbitrary blocks: a telemetry entry block, an
// information block of each of two types, and a device path (its first node's Length kept to
// the piece), each cut from the input by a 16-bit length and held in a buffer of exactly its
// size. The callback must not read past any of
// them, must leave nothing in pool but the one reservation, and must install a table whose
// records all lie inside it with a checksum that holds.
#include <cstdio>
#include <cstdlib>

#include "board/telemetry/telemetry_records.h"
#include "tests/unit/telemetry/fake_telemetry.cpp"
#include "tests/unit/telemetry/telemetry_fixture.h"

namespace {

// The next piece: a 16-bit length, then that many bytes (cut to what is left).
fake::Bytes Piece(const uint8_t*& Data, size_t& Size) {
  if (Size < 2) {
    return {};
  }
  size_t Length = Data[0] | Data[1] << 8;
  Data += 2;
  Size -= 2;
  Length = Length < Size ? Length : Size;
  fake::Bytes Out(Data, Data + Length);
  Data += Length;
  Size -= Length;
  return Out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  telemetry_test::Board B;
  const fake::Bytes Entries = Piece(Data, Size);
  const fake::Bytes Type0 = Piece(Data, Size);
  const fake::Bytes Type2 = Piece(Data, Size);
  fake::Bytes Path = Piece(Data, Size);
  if (Path.empty()) {
    Path = fake::PciRootPath();
  }
  // A path has no outer size: its first node's Length is the only bound, so it is kept to the
  // bytes there are.
  if (Path.size() < 4) {
    Path.resize(4, 0);
  }
  if ((Path[2] | Path[3] << 8) > static_cast<int>(Path.size())) {
    Path[2] = static_cast<uint8_t>(Path.size());
    Path[3] = static_cast<uint8_t>(Path.size() >> 8);
  }
  fake::Adapter& A = B.AddAdapter(Path);
  A.Blocks = {{documented::TelemetryEntryInfo, Entries},
              {documented::InfoType0, Type0},
              {documented::InfoType2, Type2}};
  B.AddFmp(documented::InfoType3);
  B.ReadyToBoot();
  if (!B.OnlyTheReservationLeft()) {
    std::fprintf(stderr, "telemetry_adapter_fuzz: pool left over\n");
    std::abort();
  }
  if (fake::Bytes* Table = B.Ptdt()) {
    RECORD_WALK Walk;
    RecordWalkStart(&Walk, Table->data(), Table->size());
    UINT16 Type;
    BOUNDED_READER Record;
    while (RecordWalkNext(&Walk, &Type, &Record)) {
    }
    if (fake::Sum(*Table) != 0 || Walk.Offset != Table->size() - 36) {
      std::fprintf(stderr, "telemetry_adapter_fuzz: a broken table (%zu of %zu)\n",
                   size_t{Walk.Offset}, Table->size() - 36);
      std::abort();
    }
  }
  return 0;
}
