// Every HOB consumer of the board driver over an arbitrary HOB list: the walk to its end, the
// GUID HOB look-ups, and the SMBIOS-record and FVI HOBs into an SMBIOS protocol that aborts on
// any record that is not one whole structure inside its buffer (the HOB it came from, or the
// pool block the driver built it in). Input bits 4-6 (when not 0) let
// that many pool allocations succeed and fail the rest; no pool block may outlive the run.
#include <cstdio>
#include <cstdlib>

#include "board/smbios/fvi_hob_records.h"
#include "board/smbios/fvi_record.h"
#include "board/smbios/smbios_hob_records.h"
#include "board/startup/setup_variables.h"
#include "common/helpers/guid_hob.h"
#include "common/helpers/hob_list.h"
#include "common/helpers/hob_walk.h"
#include "common/helpers/timer_calibration.h"
#include "tests/fuzz/hob_list_input.h"
#include "tests/fuzz/hob_mutator.h"
#include "tests/unit/helpers/fake_firmware.h"

namespace {

[[noreturn]] void Fail(const char* What) {
  std::fprintf(stderr, "hob_list_fuzz: %s\n", What);
  std::abort();
}

// Bytes readable from Pointer on: up to the end of the HOB or of the live pool block it lies in;
// 0 when it lies in neither.
size_t Readable(const fuzz::HobListInput& Input, const fake::Firmware& Firmware,
                const uint8_t* Pointer) {
  if (Input.Contains(Pointer, 0)) {
    return Input.ToRecordEnd(Pointer);
  }
  auto Block = Firmware.Pool.upper_bound(const_cast<uint8_t*>(Pointer));
  if (Block == Firmware.Pool.begin()) {
    return 0;
  }
  --Block;
  const uint8_t* Start = static_cast<const uint8_t*>(Block->first);
  return Pointer < Start + Block->second ? static_cast<size_t>(Start + Block->second - Pointer) : 0;
}

struct CheckingSmbios {
  EFI_SMBIOS_PROTOCOL Protocol{};
  const fuzz::HobListInput* Input;
  const fake::Firmware* Firmware;
  EFI_SMBIOS_HANDLE Next = 0;
};

EFI_STATUS EFIAPI CheckedAdd(EFI_SMBIOS_PROTOCOL* This, EFI_HANDLE, EFI_SMBIOS_HANDLE* Handle,
                             EFI_SMBIOS_TABLE_HEADER* Record) {
  auto* Self = reinterpret_cast<CheckingSmbios*>(This);
  const uint8_t* Bytes = reinterpret_cast<const uint8_t*>(Record);
  const size_t Size = Readable(*Self->Input, *Self->Firmware, Bytes);
  if (Handle == nullptr || *Handle != SMBIOS_HANDLE_PI_RESERVED) {
    Fail("record added without a free handle to fill");
  }
  if (Size < sizeof(EFI_SMBIOS_TABLE_HEADER) || Bytes[1] < sizeof(EFI_SMBIOS_TABLE_HEADER) ||
      Bytes[1] > Size) {
    Fail("record outside its HOB or pool block, or its formatted area is");
  }
  size_t End = Bytes[1];
  while (End + 1 < Size && (Bytes[End] != 0 || Bytes[End + 1] != 0)) {
    End++;
  }
  if (End + 1 >= Size) {
    Fail("record's string set is not closed inside its HOB or pool block");
  }
  // SMBIOS HOBs pass their structures on unchanged; FVI records are built in pool.
  if (!Self->Input->Contains(Bytes, 0) && Bytes[0] == SMBIOS_TYPE_FVI &&
      Bytes[1] >= sizeof(FVI_RECORD_HEADER) &&
      Bytes[1] != FviFormattedLength(Bytes[offsetof(FVI_RECORD_HEADER, Count)])) {
    Fail("FVI record whose length disagrees with its count");
  }
  *Handle = Self->Next++;
  return EFI_SUCCESS;
}

// Touches every byte of a span the code handed out, after checking that it lies in the input.
void CheckSpan(const fuzz::HobListInput& Input, const BOUNDED_READER& Span) {
  if (Span.Size != 0 && !Input.Contains(Span.Data, Span.Size)) {
    Fail("span outside the HOB list");
  }
  volatile uint8_t Sum = 0;
  for (size_t I = 0; I < Span.Size; ++I) {
    Sum = static_cast<uint8_t>(Sum + Span.Data[I]);
  }
}

void WalkToEnd(const fuzz::HobListInput& Input) {
  HOB_WALK Walk;
  HOB_RECORD Record;
  HobWalkStart(&Walk, HobListHead());
  while (HobWalkNext(&Walk, &Record)) {
    CheckSpan(Input, Record.Bytes);
  }
  if (HobWalkNext(&Walk, &Record)) {
    Fail("a walk went on after its end");
  }
}

} // namespace

// Mutations keep the HOBs after the shape bytes whole, so that they reach the record consumers.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* Data, size_t Size, size_t MaxSize,
                                          unsigned int Seed) {
  return dxe_fuzz::MutateHobs(Data, Size, MaxSize, Seed,
                              Size == 0 ? 0 : fuzz::ShapeBytes(Data, Size));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  fuzz::HobListInput Input(Data, Size);
  if (!Input.Walkable()) {
    return -1;
  }
  fake::Firmware Firmware;
  CheckingSmbios Smbios;
  Smbios.Protocol.Add = CheckedAdd;
  Smbios.Input = &Input;
  Smbios.Firmware = &Firmware;
  Firmware.InstallProtocol(EFI_SMBIOS_PROTOCOL_GUID, &Smbios.Protocol);
  if (Input.List() != nullptr) {
    Firmware.InstallConfigurationTable(EFI_HOB_LIST_GUID, Input.List());
  }
  const int Allocations = (Input.Flags >> 4) & 7;
  Firmware.FailAllocationsAfter = Allocations == 0 ? -1 : Allocations - 1;

  WalkToEnd(Input);
  for (const EFI_GUID* Name :
       {&gTscFrequencyHobGuid, &gSetupRewriteHobGuid, &gSmbiosRecordHobGuid, &gFviRecordHobGuid}) {
    const EFI_HOB_GUID_TYPE* Hob = FindGuidHob(Name);
    if (Hob != nullptr && !Input.Contains(Hob, sizeof(EFI_HOB_GUID_TYPE))) {
      Fail("GUID HOB outside the HOB list");
    }
    CheckSpan(Input, GuidHobData(Hob));
  }
  AddSmbiosRecordsFromHobs();
  AddFviRecordsFromHobs();

  if (!Firmware.Pool.empty()) {
    Fail("pool leaked");
  }
  return 0;
}
