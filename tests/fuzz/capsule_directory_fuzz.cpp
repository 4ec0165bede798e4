// A capsule directory as a file system hands it over, into the listing, its sort and the disk
// scan that reads and delivers each capsule file. The input: u16 length L and L bytes that every
// file of the directory holds, then a run of entry records: u16 size the first Read reports, u16
// size the second Read reports, then that many entry bytes (at most what the driver asked for
// are written, in a heap buffer the driver allocated, so a read past what was returned shows).
// The listing is sorted and checked for order, then a whole pass scans the same directory.
#include <algorithm>
#include <cstring>
#include <vector>

#include "capsule/capsule_directory.h"
#include "capsule/dir_entry_order.h"
#include "capsule/disk_capsules.h"
#include "capsule/update_pass.h"
#include "common/firmware_services/efi_device_path.h"
#include "common/firmware_services/protocols/block_io.h"
#include "tests/fuzz/capsule_fuzz_platform.h"

namespace {

struct Input {
  const uint8_t* Content = nullptr; // what every file holds
  size_t ContentSize = 0;
  const uint8_t* Records = nullptr;
  size_t RecordsSize = 0;
};

// One open file object: the root, the capsule directory, or a file in it.
struct Open {
  EFI_FILE_PROTOCOL Protocol;
  enum { Root, Directory, File } Kind;
  size_t Offset = 0;
};

struct FileSystem {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL Protocol{};
  Input In;
  std::vector<Open*> Opened; // freed at the end: a reset leaves some open
};
FileSystem* gFs = nullptr;

EFI_STATUS EFIAPI Close(EFI_FILE_PROTOCOL* This) {
  auto& All = gFs->Opened;
  All.erase(std::remove(All.begin(), All.end(), reinterpret_cast<Open*>(This)), All.end());
  delete reinterpret_cast<Open*>(This);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Delete(EFI_FILE_PROTOCOL* This) {
  Close(This);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ReadDirectory(Open* D, UINTN* BufferSize, VOID* Buffer) {
  const Input& In = gFs->In;
  if (D->Offset + 4 > In.RecordsSize) {
    *BufferSize = 0;
    return EFI_SUCCESS;
  }
  uint16_t First, Second;
  std::memcpy(&First, In.Records + D->Offset, 2);
  std::memcpy(&Second, In.Records + D->Offset + 2, 2);
  if (Buffer == nullptr) {
    *BufferSize = First;
    return First == 0 ? EFI_SUCCESS : EFI_BUFFER_TOO_SMALL;
  }
  size_t Available = In.RecordsSize - D->Offset - 4;
  size_t Copy = std::min<size_t>({Second, *BufferSize, Available});
  std::memcpy(Buffer, In.Records + D->Offset + 4, Copy);
  D->Offset += 4 + std::min<size_t>(Second, Available);
  *BufferSize = Second;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Read(EFI_FILE_PROTOCOL* This, UINTN* BufferSize, VOID* Buffer) {
  Open* O = reinterpret_cast<Open*>(This);
  if (O->Kind == Open::Directory) {
    return ReadDirectory(O, BufferSize, Buffer);
  }
  if (O->Kind == Open::Root) {
    return EFI_UNSUPPORTED;
  }
  const Input& In = gFs->In;
  size_t Left = In.ContentSize - std::min(O->Offset, In.ContentSize);
  size_t N = std::min<size_t>(*BufferSize, Left);
  if (N != 0) {
    std::memcpy(Buffer, In.Content + O->Offset, N);
  }
  O->Offset += N;
  *BufferSize = N;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OpenFile(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** New, const CHAR16*, UINT64,
                           UINT64);

Open* NewOpen(decltype(Open::Kind) Kind) {
  Open* O = new Open{};
  O->Kind = Kind;
  O->Protocol.Open = OpenFile;
  O->Protocol.Close = Close;
  O->Protocol.Delete = Delete;
  O->Protocol.Read = Read;
  gFs->Opened.push_back(O);
  return O;
}

// The root opens the capsule directory (and no backup file); the directory opens any name.
EFI_STATUS EFIAPI OpenFile(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** New, const CHAR16* Name,
                           UINT64, UINT64) {
  Open* O = reinterpret_cast<Open*>(This);
  if (O->Kind == Open::Root) {
    if (std::u16string_view(Name) != u"\\EFI\\UpdateCapsule") {
      return EFI_NOT_FOUND;
    }
    *New = &NewOpen(Open::Directory)->Protocol;
    return EFI_SUCCESS;
  }
  if (O->Kind == Open::File) {
    return EFI_NOT_FOUND;
  }
  *New = &NewOpen(Open::File)->Protocol;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*, EFI_FILE_PROTOCOL** Root) {
  *Root = &NewOpen(Open::Root)->Protocol;
  return EFI_SUCCESS;
}

void ExpectSortedListing(Open* Directory) {
  EFI_FILE_INFO** List = ListCapsuleDirectory(&Directory->Protocol);
  if (List == nullptr) {
    return;
  }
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) {
    return -1;
  }
  uint16_t ContentSize;
  std::memcpy(&ContentSize, Data, 2);
  if (ContentSize > Size - 2) {
    return -1;
  }
  // each piece in a heap buffer of its own size, so a read past it shows
  std::vector<uint8_t> Content(Data + 2, Data + 2 + ContentSize);
  std::vector<uint8_t> Records(Data + 2 + ContentSize, Data + Size);
  capfake::Platform Platform;
  FileSystem Fs;
  gFs = &Fs;
  Fs.In = {Content.data(), Content.size(), Records.data(), Records.size()};
  Fs.Protocol.OpenVolume = OpenVolume;

  Open* Directory = NewOpen(Open::Directory);
  ExpectSortedListing(Directory);
  Close(&Directory->Protocol);
  capfuzz::ExpectNoPoolLeft(Platform, "capsule_directory_fuzz", nullptr);

  static int BlockIo;
  auto Node = capfake::HardDriveNode(1);
  std::vector<uint8_t> Path = capfake::PathOf({Node});
  EFI_HANDLE Disk = Platform.NewHandle();
  Platform.Install(Disk, EFI_BLOCK_IO_PROTOCOL_GUID, &BlockIo);
  Platform.Install(Disk, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &Fs.Protocol);
  Platform.Install(Disk, EFI_DEVICE_PATH_PROTOCOL_GUID, Path.data());
  std::vector<uint8_t> Option(6);
  capfake::Put16(Option, 4, static_cast<uint16_t>(Path.size()));
  Option.insert(Option.end(), {0, 0});
  Option.insert(Option.end(), Path.begin(), Path.end());
  Platform.SetVariable(u"BootOrder", EFI_GLOBAL_VARIABLE, {1, 0});
  Platform.SetVariable(u"Boot0001", EFI_GLOBAL_VARIABLE, Option);
  Platform.SetVariable(u"OsIndications", EFI_GLOBAL_VARIABLE, {4, 0, 0, 0, 0, 0, 0, 0});
  capfake::Fmp Instance;
  capfuzz::AddInstance(Platform, Instance, 0, 0);
  capfuzz::AddHandlers(Platform);
  Platform.RunUntilReset([] { OnDriversConnected(nullptr, nullptr); });
  capfuzz::ExpectNoPoolLeft(Platform, "capsule_directory_fuzz", mFlashImageName);
  capfake::ForgetDriverState();
  for (Open* O : Fs.Opened) {
    delete O;
  }
  gFs = nullptr;
  return 0;
}
