// A directory's entries, as a file system's Read hands them over, into the listing and its
// sort. The input is a run of records: u16 size the first Read reports, u16 size the second
// Read reports, then that many entry bytes (at most what the driver asked for are written, in
// a heap buffer the driver allocated, so a read past what was returned shows).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capsule/capsule_directory.h"
#include "capsule/dir_entry_order.h"
#include "tests/unit/helpers/fake_firmware.h"

namespace {

struct Directory {
  EFI_FILE_PROTOCOL Protocol;
  const uint8_t* Data;
  size_t Size;
  size_t Offset;
};

EFI_STATUS EFIAPI Read(EFI_FILE_PROTOCOL* This, UINTN* BufferSize, VOID* Buffer) {
  Directory* D = reinterpret_cast<Directory*>(This);
  if (D->Offset + 4 > D->Size) {
    *BufferSize = 0;
    return EFI_SUCCESS;
  }
  uint16_t First, Second;
  std::memcpy(&First, D->Data + D->Offset, 2);
  std::memcpy(&Second, D->Data + D->Offset + 2, 2);
  if (Buffer == nullptr) {
    *BufferSize = First;
    return First == 0 ? EFI_SUCCESS : EFI_BUFFER_TOO_SMALL;
  }
  size_t Available = D->Size - D->Offset - 4;
  size_t Copy = std::min<size_t>({Second, *BufferSize, Available});
  std::memcpy(Buffer, D->Data + D->Offset + 4, Copy);
  D->Offset += 4 + std::min<size_t>(Second, Available);
  *BufferSize = Second;
  return EFI_SUCCESS;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  fake::Firmware Firmware;
  Directory D{{}, Data, Size, 0};
  D.Protocol.Read = Read;
  EFI_FILE_INFO** List = ListCapsuleDirectory(&D.Protocol);
  if (List != nullptr) {
    size_t Count = 0;
    while (List[Count] != nullptr) {
      Count++;
    }
    for (size_t I = 1; I < Count; I++) {
      if (CompareDirEntries(List[I - 1], List[I]) > 0) {
        std::fprintf(stderr, "capsule_directory_fuzz: listing out of order at %zu\n", I);
        std::abort();
      }
    }
    FreeCapsuleDirectory(List);
  }
  if (!Firmware.Pool.empty()) {
    std::fprintf(stderr, "capsule_directory_fuzz: pool leaked\n");
    std::abort();
  }
  return 0;
}
