// The processor and cache HOBs into SMBIOS type-4 and type-7 records, over arbitrary HOB data.
// The input is a list of GUID HOBs packed into a heap buffer of exactly its size:
//   byte 0     bits 0-2: the SMBIOS protocol's version (2.8, 3.0, 3.1, 3.2, 4.0, ...);
//              bits 4-6 (when not 0): that many pool allocations succeed, the rest fail
//   then       [kind][n][n data bytes] per HOB: kind bit 0 names a processor HOB, else a cache
//              HOB; bit 1 makes its length field claim one byte fewer than it holds
// The SMBIOS protocol aborts on a record that is not one whole structure inside its pool block,
// a cache record of another length than its version's, a string number without its string, or
// a processor record pointing at a handle no cache record got. No pool block may outlive a run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "board/smbios/processor_cache_records.h"
#include "common/firmware_services/board_guids.h"
#include "common/firmware_services/efi_hob.h"
#include "common/firmware_services/layouts/smbios.h"
#include "tests/unit/helpers/fake_firmware.h"

namespace {

[[noreturn]] void Fail(const char* What) {
  std::fprintf(stderr, "processor_cache_hob_fuzz: %s\n", What);
  std::abort();
}

const uint8_t kVersions[8][2] = {{2, 8}, {3, 0}, {3, 1}, {3, 2},
                                 {4, 0}, {3, 9}, {0, 0}, {255, 255}};

struct CheckingSmbios {
  EFI_SMBIOS_PROTOCOL Protocol{};
  const fake::Firmware* Firmware = nullptr;
  std::set<EFI_SMBIOS_HANDLE> CacheHandles;
  EFI_SMBIOS_HANDLE Next = 1;
};

// Bytes from Pointer to the end of the live pool block it lies in; 0 outside any.
size_t PoolBytes(const fake::Firmware& Firmware, const uint8_t* Pointer) {
  auto Block = Firmware.Pool.upper_bound(const_cast<uint8_t*>(Pointer));
  if (Block == Firmware.Pool.begin()) {
    return 0;
  }
  --Block;
  const uint8_t* Start = static_cast<const uint8_t*>(Block->first);
  return Pointer < Start + Block->second ? static_cast<size_t>(Start + Block->second - Pointer) : 0;
}

EFI_STATUS EFIAPI CheckedAdd(EFI_SMBIOS_PROTOCOL* This, EFI_HANDLE, EFI_SMBIOS_HANDLE* Handle,
                             EFI_SMBIOS_TABLE_HEADER* Record) {
  auto* Self = reinterpret_cast<CheckingSmbios*>(This);
  const uint8_t* Bytes = reinterpret_cast<const uint8_t*>(Record);
  const size_t Size = PoolBytes(*Self->Firmware, Bytes);
  if (Handle == nullptr || *Handle != SMBIOS_HANDLE_PI_RESERVED) {
    Fail("record added without a free handle to fill");
  }
  if (Size < 4 || Bytes[1] < 4 || Bytes[1] > Size) {
    Fail("formatted area outside its pool block");
  }
  // The string set ends at the first double NUL; strings are the NUL-ended runs before it.
  size_t End = Bytes[1];
  while (End + 1 < Size && (Bytes[End] != 0 || Bytes[End + 1] != 0)) {
    End++;
  }
  if (End + 1 >= Size) {
    Fail("string set not closed inside its pool block");
  }
  size_t Strings = 0;
  for (size_t At = Bytes[1]; End != Bytes[1] && At <= End; At++) {
    Strings += Bytes[At] == 0 ? 1 : 0;
  }
  const bool Long = This->MajorVersion > 3 || (This->MajorVersion == 3 && This->MinorVersion >= 1);
  if (Bytes[0] == SMBIOS_TYPE_CACHE_INFORMATION) {
    if (Bytes[1] != (Long ? 27 : 19)) {
      Fail("cache record of the wrong length");
    }
    Self->CacheHandles.insert(Self->Next);
  } else if (Bytes[0] == SMBIOS_TYPE_PROCESSOR_INFORMATION) {
    if (Bytes[1] != sizeof(SMBIOS_TABLE_TYPE4)) {
      Fail("processor record of the wrong length");
    }
    SMBIOS_TABLE_TYPE4 P;
    std::memcpy(&P, Bytes, sizeof(P));
    for (uint8_t Number : {P.Socket, P.ProcessorManufacturer, P.ProcessorVersion, P.SerialNumber,
                           P.AssetTag, P.PartNumber}) {
      if (Number > Strings) {
        Fail("string number without its string");
      }
    }
    for (uint16_t Cache : {P.L1CacheHandle, P.L2CacheHandle, P.L3CacheHandle}) {
      if (Cache != 0 && Self->CacheHandles.count(Cache) == 0) {
        Fail("processor record points at no cache record");
      }
    }
    if (P.Socket != 1) {
      Fail("socket designation is not the first string");
    }
  } else {
    Fail("record of an unexpected type");
  }
  *Handle = Self->Next++;
  return EFI_SUCCESS;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) {
    return -1;
  }
  // Pack the HOBs: 24-byte GUID HOB header and name, then the data; an end HOB closes the list.
  std::vector<uint8_t> List;
  for (size_t At = 1; At + 2 <= Size;) {
    const uint8_t Kind = Data[At];
    const size_t Length = std::min<size_t>(Data[At + 1], Size - At - 2);
    const EFI_GUID& Name = (Kind & 1) ? gProcessorInfoHobGuid : gCacheInfoHobGuid;
    uint16_t Type = EFI_HOB_TYPE_GUID_EXTENSION;
    uint16_t HobLength = static_cast<uint16_t>(24 + Length - ((Kind & 2) && Length > 0 ? 1 : 0));
    size_t Start = List.size();
    List.resize(Start + 24);
    std::memcpy(&List[Start], &Type, 2);
    std::memcpy(&List[Start + 2], &HobLength, 2);
    std::memcpy(&List[Start + 8], &Name, sizeof(Name));
    List.insert(List.end(), Data + At + 2, Data + At + 2 + Length);
    List.resize(Start + HobLength);
    At += 2 + Length;
  }
  const uint16_t End[4] = {EFI_HOB_TYPE_END_OF_HOB_LIST, 8, 0, 0};
  List.insert(List.end(), reinterpret_cast<const uint8_t*>(End),
              reinterpret_cast<const uint8_t*>(End) + 8);
  std::unique_ptr<uint8_t[]> Exact(new uint8_t[List.size()]);
  std::memcpy(Exact.get(), List.data(), List.size());

  fake::Firmware Firmware;
  CheckingSmbios Smbios;
  Smbios.Protocol.Add = CheckedAdd;
  Smbios.Protocol.MajorVersion = kVersions[Data[0] & 7][0];
  Smbios.Protocol.MinorVersion = kVersions[Data[0] & 7][1];
  Smbios.Firmware = &Firmware;
  Firmware.InstallProtocol(EFI_SMBIOS_PROTOCOL_GUID, &Smbios.Protocol);
  Firmware.InstallConfigurationTable(EFI_HOB_LIST_GUID, Exact.get());
  const int Allocations = (Data[0] >> 4) & 7;
  Firmware.FailAllocationsAfter = Allocations == 0 ? -1 : Allocations - 1;

  std::memset(mCacheHandles, 0, sizeof(mCacheHandles));
  AddCacheRecords();
  AddProcessorRecords();
  if (!Firmware.Pool.empty()) {
    Fail("pool leaked");
  }
  return 0;
}
