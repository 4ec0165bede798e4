// Driver images. A host driver image is a Linux shared object: every load copies its bytes into
// a fresh in-memory file and opens that, so each image has its own globals, as separate images
// do. PE32+ images from memory come in their own loader.
#include "platform/firmware/image_service.h"

#include "platform/firmware/core.h"
#include "platform/image_mode/image_traps.h"
#include "platform/image_mode/link_map.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

namespace emu {
namespace {

constexpr uint8_t kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
// The two letters that open the DOS header at the start of a PE file. They only choose the loader;
// ParsePeImage decides whether the rest is sound.
constexpr uint8_t kPeMagic[2] = {'M', 'Z'};

std::string ImageName(const std::string& Path) {
  const size_t Slash = Path.find_last_of('/');
  std::string Name = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
  // Cuts at the first dot after the folder, so "out/BoardInitDxe.debug.so" gives "BoardInitDxe". A
  // name without a dot is kept whole.
  const size_t Dot = Name.find('.');
  return Dot == std::string::npos ? Name : Name.substr(0, Dot);
}

// write may take fewer bytes than asked, so the loop goes on from where the last call stopped. An
// error or a call that writes nothing fails the whole copy.
bool WriteAll(int Fd, const void* Bytes, size_t Size) {
  const auto* Cursor = static_cast<const uint8_t*>(Bytes);
  while (Size > 0) {
    const ssize_t Written = write(Fd, Cursor, Size);
    if (Written <= 0) {
      return false;
    }
    Cursor += Written;
    Size -= static_cast<size_t>(Written);
  }
  return true;
}

// Eight hex digits of the image's CRC-32, to tell unnamed images apart.
std::string CrcText(std::span<const uint8_t> Bytes) {
  uint32_t Crc = 0xFFFFFFFFu;
  for (const uint8_t Byte : Bytes) {
    Crc ^= Byte;
    for (int Bit = 0; Bit < 8; Bit++) {
      // One step of the bitwise, reflected CRC-32: the low bit is shifted out, and the polynomial
      // is mixed in when that bit was set. Eight steps take in one byte.
      Crc = (Crc & 1) != 0 ? (Crc >> 1) ^ 0xEDB88320u : Crc >> 1;
    }
  }
  char Text[16];
  // The leading dash belongs to the text, so that LoadPeImage can append it to "Image". A dash,
  // eight digits and the terminator take 10 of the 16 bytes.
  std::snprintf(Text, sizeof(Text), "-%08X", Crc ^ 0xFFFFFFFFu);
  return Text;
}

} // namespace

// Gives up only the trap slot. The library and the memory file of a host image are closed by
// Publish when it fails, or by ~ImageService.
LoadedImage::~LoadedImage() {
  image_mode::UnregisterImage(TrapSlot);
}

const LoadedImage* ImageService::ImageAt(const void* Address) const {
  // PE32+ mappings are searched first and by their own range, because dladdr knows only objects
  // that the dynamic linker loaded.
  for (const auto& Image : mLoaded) {
    if (Image->Pe != nullptr && Image->Pe->Contains(Address)) {
      return Image.get();
    }
  }
  Dl_info Info{};
  if (Address == nullptr || dladdr(Address, &Info) == 0) {
    return nullptr;
  }
  for (const auto& Image : mLoaded) {
    // LoadHostImage took Base from dladdr as well, so the two figures are equal for any address
    // inside the same library.
    if (Image->Base == reinterpret_cast<uintptr_t>(Info.dli_fbase)) {
      return Image.get();
    }
  }
  return nullptr;
}

// Gives the most exact name it can: "Image:Function" when the symbol table covers the address,
// "Image+0x1a0" when only the image is known, the dynamic linker's symbol for code outside the
// images, and last the bare address. Firmware::RunDriverCode splits the first two forms at ':' or
// '+', so those separators must stay.
std::string ImageService::CodeName(const void* Function) const {
  Dl_info Info{};
  char Text[64];
  for (const auto& Image : mLoaded) {
    if (Image->Pe != nullptr && Image->Pe->Contains(Function)) {
      const uintptr_t Offset = reinterpret_cast<uintptr_t>(Function) - Image->Base;
      if (const ElfSymbol* Symbol = Image->Symbols.At(Offset)) {
        return Image->Info.Name + ":" + Symbol->Name; // named by the link map
      }
      std::snprintf(Text, sizeof(Text), "+0x%lx", static_cast<unsigned long>(Offset));
      return Image->Info.Name + Text;
    }
  }
  if (Function != nullptr && dladdr(Function, &Info) != 0) {
    const auto Address = reinterpret_cast<uintptr_t>(Function);
    for (const auto& Image : mLoaded) {
      if (Image->Base == reinterpret_cast<uintptr_t>(Info.dli_fbase)) {
        if (const ElfSymbol* Symbol = Image->Symbols.At(Address - Image->Base)) {
          return Image->Info.Name + ":" + Symbol->Name;
        }
        std::snprintf(Text, sizeof(Text), "+0x%lx",
                      static_cast<unsigned long>(Address - Image->Base));
        return Image->Info.Name + Text;
      }
    }
    // Reached for code in none of the loaded images, such as the platform's own functions. dladdr
    // can find the object without finding a symbol, so the name may be null.
    if (Info.dli_sname != nullptr) {
      return Info.dli_sname;
    }
  }
  std::snprintf(Text, sizeof(Text), "%p", Function);
  return Text;
}

// An unloaded image stays in mLoaded and is still found by its handle, so callers that care have
// to look at Info.Unloaded.
const LoadedImage* ImageService::Find(EFI_HANDLE Image) const {
  for (const auto& Loaded : mLoaded) {
    if (Loaded->Info.Handle == Image) {
      return Loaded.get();
    }
  }
  return nullptr;
}

LoadedImage* ImageService::FindLoaded(EFI_HANDLE Image) {
  for (auto& Loaded : mLoaded) {
    if (Loaded->Info.Handle == Image) {
      return Loaded.get();
    }
  }
  return nullptr;
}

// Null Bytes means the image is read from Path; otherwise Path only supplies the name. Each
// failure before Publish releases the descriptor and library opened so far.
EFI_STATUS ImageService::LoadHostImage(const std::string& Path, const void* Bytes, size_t Size,
                                       EFI_HANDLE Parent, EFI_HANDLE* Out) {
  std::vector<uint8_t> FileBytes;
  if (Bytes == nullptr) {
    // Opened at the end, so that tellg below gives the file size; the position then goes back to 0
    // for the read.
    std::ifstream File(Path, std::ios::binary | std::ios::ate);
    if (!File) {
      return EFI_NOT_FOUND;
    }
    // In one read: the image is loaded afresh on every boot.
    FileBytes.resize(static_cast<size_t>(File.tellg()));
    File.seekg(0);
    if (!File.read(reinterpret_cast<char*>(FileBytes.data()),
                   static_cast<std::streamsize>(FileBytes.size()))) {
      return EFI_LOAD_ERROR;
    }
    Bytes = FileBytes.data();
    Size = FileBytes.size();
  }
  // Only bytes read from Path here may take the PE32+ route, as LoadPeFile also looks for a link
  // map beside that path. The size is tested before memcmp, so an empty or one-byte file is not
  // read past its end.
  if (Bytes == FileBytes.data() && Size >= sizeof(kPeMagic) &&
      std::memcmp(Bytes, kPeMagic, sizeof(kPeMagic)) == 0) {
    return LoadPeFile(Path, FileBytes, Parent, Out); // a shipped image, run as it is
  }
  if (Size < sizeof(kElfMagic) || std::memcmp(Bytes, kElfMagic, sizeof(kElfMagic)) != 0) {
    return EFI_LOAD_ERROR;
  }
  auto Image = std::make_unique<LoadedImage>();
  Image->Info.Name = ImageName(Path);
  Image->Info.Path = Path;
  // dlopen hands back the library it already has when asked for the same file again, with the same
  // globals. A new memory file for every load is a different file, so each load gets its own copy.
  Image->MemoryFd = memfd_create(Image->Info.Name.c_str(), MFD_CLOEXEC);
  if (Image->MemoryFd < 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (!WriteAll(Image->MemoryFd, Bytes, Size)) {
    close(Image->MemoryFd);
    return EFI_OUT_OF_RESOURCES;
  }
  // The descriptor stays open as long as the library is loaded. Its number, and so this path,
  // cannot then be reused by another image, which dlopen could take for the library it already
  // holds under that name.
  const std::string FdPath = "/proc/self/fd/" + std::to_string(Image->MemoryFd);
  // RTLD_NOW makes an unresolved symbol fail the load here and not in the middle of a driver call;
  // RTLD_LOCAL keeps one image's symbols from satisfying another's references.
  Image->Library = dlopen(FdPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (Image->Library == nullptr) {
    mCore.Log.Add(TraceKind::Breach, "LoadImage", std::string("image does not load: ") + dlerror());
    close(Image->MemoryFd);
    return EFI_LOAD_ERROR;
  }
  Image->Entry =
      reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(dlsym(Image->Library, "_ModuleEntryPoint"));
  using AttachFunction = void (*)(const HOST_MACHINE*);
  const auto Attach = reinterpret_cast<AttachFunction>(dlsym(Image->Library, "HostMachineAttach"));
  // The entry point is required, while HostMachineAttach is optional: an image without it loads
  // but is not given the machine.
  if (Image->Entry == nullptr) {
    dlclose(Image->Library);
    close(Image->MemoryFd);
    return EFI_LOAD_ERROR;
  }
  // Read from the file's bytes and not from the loaded library, because .symtab is not part of
  // what the dynamic linker maps.
  Image->Symbols = ElfSymbols::Read({static_cast<const uint8_t*>(Bytes), Size});
  Dl_info Info{};
  if (dladdr(reinterpret_cast<const void*>(Image->Entry), &Info) != 0) {
    // The symbol offsets count from this base, so CodeName and Firmware::ImageSymbol depend on it.
    Image->Base = reinterpret_cast<uintptr_t>(Info.dli_fbase);
  }
  // Done before Publish and so before StartImage can run the entry point, which may already need
  // the machine. The pointer is passed on even when the options hold none.
  if (Attach != nullptr) {
    Attach(mCore.Options.Machine);
  }

  Image->Protocol.ImageBase = reinterpret_cast<void*>(Image->Base);
  Image->Protocol.ImageSize = Size;
  return Publish(std::move(Image), Parent, Out);
}

// The image handle carries the loaded-image protocol; the image is kept and traced.
EFI_STATUS ImageService::Publish(std::unique_ptr<LoadedImage> Image, EFI_HANDLE Parent,
                                 EFI_HANDLE* Out) {
  // The protocol lives inside the heap-allocated LoadedImage, so this reference and the interface
  // address given to drivers stay valid when the unique_ptr moves into mLoaded and when that list
  // grows.
  EFI_LOADED_IMAGE_PROTOCOL& Protocol = Image->Protocol;
  Protocol.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  Protocol.ParentHandle = Parent;
  Protocol.SystemTable = &mCore.SystemTable;
  Protocol.ImageCodeType = EfiBootServicesCode;
  Protocol.ImageDataType = EfiBootServicesData;
  LoadedImage* Kept = Image.get();
  // Listed before the protocol is installed, because the installation can run driver
  // notifications, and ImageAt and CodeName must already know the image then.
  mLoaded.push_back(std::move(Image));
  EFI_HANDLE Handle = nullptr;
  const EFI_STATUS Status =
      mCore.Protocols.InstallProtocol(&Handle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &Kept->Protocol);
  if (EFI_ERROR(Status)) {
    // Nothing of the image stays behind.
    if (Kept->Library != nullptr) {
      // The LoadedImage destructor does not close the library or the descriptor, so both are
      // released by hand before the entry is dropped. A PE32+ image has neither and skips both
      // steps.
      dlclose(Kept->Library);
    }
    if (Kept->MemoryFd >= 0) {
      close(Kept->MemoryFd);
    }
    mLoaded.pop_back();
    return Status;
  }
  Kept->Info.Handle = Handle;
  // mInfos holds a copy, which is what Firmware::Images shows. Whoever changes Info later has to
  // write it to both places, as LoadPeFile, StartImage and UnloadImage do.
  mInfos.push_back(Kept->Info);
  TraceRecord Record;
  Record.Kind = TraceKind::ImageLoaded;
  Record.Service = "LoadImage";
  Record.Detail = Kept->Info.Name + " from " + Kept->Info.Path;
  Record.Handle = TaggedId(Handle, kHandleTag);
  mCore.Log.Add(std::move(Record));
  *Out = Handle;
  return EFI_SUCCESS;
}

void ImageService::NameImage(std::span<const uint8_t> Bytes, std::string Name) {
  // The bytes are copied, so the caller's buffer may go away. When the same bytes are named twice,
  // the later name wins, as the search in LoadPeImage runs to the end of the list.
  mImageNames.emplace_back(std::vector<uint8_t>(Bytes.begin(), Bytes.end()), std::move(Name));
}

bool ImageService::InPeImage(const void* Address) const {
  for (const auto& Image : mLoaded) {
    if (Image->Pe != nullptr && Image->Pe->Contains(Address)) {
      return true;
    }
  }
  return false;
}

// UnloadImage sets Unloaded before it withdraws the pages, so a fault on withdrawn pages already
// finds the mark here.
bool ImageService::InUnloadedImage(uintptr_t Address) const {
  // Runs in the fault handler: no allocation.
  for (const auto& Image : mLoaded) {
    if (Image->Info.Unloaded && Image->Pe != nullptr &&
        Image->Pe->Contains(reinterpret_cast<const void*>(Address))) {
      return true;
    }
  }
  return false;
}

EFI_STATUS ImageService::LoadPeFile(const std::string& Path, std::span<const uint8_t> Bytes,
                                    EFI_HANDLE Parent, EFI_HANDLE* Out) {
  ElfSymbols Symbols;
  const size_t Dot = Path.find_last_of('.');
  // The link map has the image's path with the extension replaced: "out/Foo.efi" looks for
  // "out/Foo.map". Without one the symbols stay empty, and the image's code is named by offset.
  std::ifstream Map(Path.substr(0, Dot == std::string::npos ? Path.size() : Dot) + ".map");
  if (Map) {
    const std::string Text{std::istreambuf_iterator<char>(Map), std::istreambuf_iterator<char>()};
    Symbols = ElfSymbols::FromList(image_mode::ReadLinkMap(Text));
  }
  // The name is lent to LoadPeImage through the list of known images. As the last entry it beats
  // an earlier name for the same bytes, and it is taken off again whether the load succeeds or
  // not.
  NameImage(Bytes, ImageName(Path));
  const EFI_STATUS Status =
      LoadPeImage(Parent, Bytes.data(), Bytes.size(), Out, nullptr, std::move(Symbols), true);
  mImageNames.pop_back();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // LoadPeImage gets no ImageFile here and sets the path to "memory", so the real path is filled
  // in afterwards, in the image and in its copy in mInfos.
  FindLoaded(*Out)->Info.Path = Path;
  for (auto& Info : mInfos) {
    if (Info.Handle == *Out) {
      Info.Path = Path;
    }
  }
  return EFI_SUCCESS;
}

// Reads the name, base and symbols of the image, so LoadPeImage has to set these first.
void ImageService::TrapImage(LoadedImage& Image, const PeLayout& Layout, bool Shipped) {
  image_mode::TrappedImage Trapped;
  Trapped.TrapQueries = Shipped;
  Trapped.Name = Image.Info.Name;
  Trapped.Base = Image.Base;
  Trapped.Size = Layout.SizeOfImage;
  for (const PeSection& Section : Layout.Sections) {
    if (Section.Access == PageAccess::ReadExecute) {
      // Ranges are absolute and run up to, but not including, their end. Sections that are not
      // mapped read-execute are left out.
      Trapped.Code.push_back(
          {Image.Base + Section.Rva, Image.Base + Section.Rva + Section.MappedSize});
    }
  }
  for (const char* Name : {"MmioRead8", "MmioRead16", "MmioRead32", "MmioRead64", "MmioWrite8",
                           "MmioWrite16", "MmioWrite32", "MmioWrite64"}) {
    if (const auto Offset = Image.Symbols.OffsetOf(Name)) {
      // OffsetOf gives only the start, so the symbol is looked up again for its size. With base
      // 0x10000000, offset 0x1200 and size 0x20 the range is 0x10001200 to 0x10001220. An image
      // without symbols adds no range and leaves MmioKnown as it was.
      const ElfSymbol* Symbol = Image.Symbols.At(*Offset);
      Trapped.MmioCode.push_back({Image.Base + *Offset, Image.Base + *Offset + Symbol->Size});
      Trapped.MmioKnown = true;
    }
  }
  const image_mode::TrapSetup Setup = image_mode::RegisterImage(Trapped, mCore.Options.Machine, [] {
    // The lambda captures nothing and asks the active core at the moment it is called; with no
    // active core it answers that no reset has happened.
    return gActiveCore != nullptr && gActiveCore->ResetDone.has_value();
  });
  Image.TrapSlot = Setup.Slot;
  // Problems are reported for the first image that meets any, and not again for later ones. An
  // image without problems leaves the flag unset, so the next can still report.
  if (!mTrapsReported) {
    for (const std::string& Problem : Setup.Problems) {
      mCore.Breach("image mode", Problem);
    }
    mTrapsReported = !Setup.Problems.empty();
  }
}

EFI_STATUS ImageService::LoadPeImage(EFI_HANDLE Parent, const void* Source, size_t Size,
                                     EFI_HANDLE* Out, const ImageFile* File, ElfSymbols Symbols,
                                     bool Shipped) {
  const std::span<const uint8_t> Bytes(static_cast<const uint8_t*>(Source), Size);
  PeLayout Layout;
  EFI_STATUS Status = ParsePeImage(Bytes, &Layout);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto Image = std::make_unique<LoadedImage>();
  Image->Pe = std::make_unique<PeMapping>();
  // Parsed before anything is mapped, so a malformed image is refused without leaving a trace. A
  // mapping that fails goes away with the unique_ptr.
  Status = Image->Pe->Map(Bytes, Layout);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Image->Symbols = std::move(Symbols);
  // The name of last resort, made from the contents so that the same image is called the same in
  // every boot. A name given by NameImage replaces it, and the name of the file, when there is
  // one, replaces both.
  Image->Info.Name = "Image" + CrcText(Bytes);
  for (const auto& [Known, Name] : mImageNames) {
    // The sizes are compared first because std::equal reads as many bytes from the second range as
    // the first one has.
    if (Known.size() == Bytes.size() && std::equal(Known.begin(), Known.end(), Bytes.begin())) {
      Image->Info.Name = Name;
    }
  }
  Image->Info.Path = "memory";
  if (File != nullptr) {
    Image->Info.Name = File->Name;
    Image->Info.Path = File->PathText;
    Image->FilePath = File->FilePath;
    Image->Protocol.DeviceHandle = File->Device;
    // Points into the image's own copy of the path. File is a local of LoadImage and is gone when
    // that returns, while drivers may read the protocol later.
    Image->Protocol.FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(Image->FilePath.data());
  }
  Image->Info.Pe = true;
  Image->Info.Base = reinterpret_cast<uintptr_t>(Image->Pe->Base());
  Image->Info.Size = Layout.SizeOfImage;
  Image->Info.LinkedBase = Layout.PreferredBase;
  Image->Base = Image->Info.Base;
  Image->Entry = reinterpret_cast<EFI_IMAGE_ENTRY_POINT>(Image->Pe->Base() + Layout.EntryRva);
  Image->Protocol.ImageBase = Image->Pe->Base();
  Image->Protocol.ImageSize = Layout.SizeOfImage;
  // Registered before Publish, since no code of the image should run untrapped. If Publish fails,
  // destroying the image gives the slot back.
  TrapImage(*Image, Layout, Shipped);
  return Publish(std::move(Image), Parent, Out);
}

EFI_STATUS ImageService::LoadImage(BOOLEAN BootPolicy, EFI_HANDLE Parent,
                                   EFI_DEVICE_PATH_PROTOCOL* Path, void* Source, UINTN Size,
                                   EFI_HANDLE* Out) {
  (void)BootPolicy;
  (void)Path;
  // The parent has to be the handle of an image this service loaded; a null or foreign handle is
  // refused, and so is a null output.
  if (Out == nullptr || FindLoaded(Parent) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Source == nullptr) {
    if (Path == nullptr) {
      return EFI_NOT_FOUND;
    }
    ImageFile File;
    const EFI_STATUS Status = ReadImageFile(mCore, Path, &File);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (File.Bytes.size() < sizeof(kPeMagic) ||
        std::memcmp(File.Bytes.data(), kPeMagic, sizeof(kPeMagic)) != 0) {
      return EFI_LOAD_ERROR; // only PE32+ images come from files
    }
    return LoadPeImage(Parent, File.Bytes.data(), File.Bytes.size(), Out, &File);
  }
  // For an image in memory the leading bytes choose the loader, and Path is not used. A host image
  // loaded this way has "memory-image" as both its name and its path.
  if (Size >= sizeof(kElfMagic) && std::memcmp(Source, kElfMagic, sizeof(kElfMagic)) == 0) {
    return LoadHostImage("memory-image", Source, Size, Parent, Out);
  }
  if (Size >= sizeof(kPeMagic) && std::memcmp(Source, kPeMagic, sizeof(kPeMagic)) == 0) {
    return LoadPeImage(Parent, Source, Size, Out);
  }
  return EFI_LOAD_ERROR;
}

EFI_STATUS ImageService::StartImage(EFI_HANDLE Handle, EFI_STATUS* EntryStatus) {
  // This pointer survives the entry point loading further images: mLoaded then moves its
  // unique_ptrs, not the images they own.
  LoadedImage* Image = FindLoaded(Handle);
  if (Image == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // An image runs its entry point at most once, even if that entry point returned an error.
  if (Image->Info.Started || Image->Info.Unloaded) {
    return EFI_INVALID_PARAMETER;
  }
  // Set before the entry point runs, so a driver that tries to start its own handle is refused.
  Image->Info.Started = true;
  const uint64_t Start = mCore.Clock.Nanoseconds();
  EFI_STATUS Status = EFI_ABORTED;
  const EFI_TPL Entered = mCore.Events.Current();
  TraceOrigin Origin{Image->Info.Name, {}, 0};
  // An unwinding reset leaves the image marked as started with its status unknown.
  mCore.RunFrame(Origin, [&] { Status = Image->Entry(Handle, &mCore.SystemTable); });
  // An entry point must return at the TPL it was called at. A difference is recorded as a breach,
  // and the start then goes on to its normal end.
  if (mCore.Events.Current() != Entered) {
    mCore.Breach("StartImage", Image->Info.Name + " returned from its entry point at TPL " +
                                   std::to_string(mCore.Events.Current()));
  }
  Image->Info.EntryStatus = Status;
  for (auto& Info : mInfos) {
    if (Info.Handle == Handle) {
      // Brings the copy in mInfos up to date with both the started mark and the entry status.
      Info = Image->Info;
    }
  }
  TraceRecord Record;
  Record.Kind = TraceKind::ImageStarted;
  Record.Service = "StartImage";
  Record.Detail = Image->Info.Name;
  Record.Status = Status;
  Record.DurationNs = mCore.Clock.Nanoseconds() - Start;
  TraceRecord& Kept = mCore.Log.Add(std::move(Record));
  // The record is added after the frame has ended, so it is attributed to the image explicitly.
  Kept.Origin = Origin;
  // Written only when the entry point has returned. A refused handle leaves the caller's value
  // alone, which tells a refusal from an entry point that itself returned EFI_INVALID_PARAMETER.
  if (EntryStatus != nullptr) {
    *EntryStatus = Status;
  }
  return Status;
}

// A started image leaves only through its own Unload function; one never started goes at once.
// The handle loses its loaded-image protocol; a PE32+ image's pages stay reserved, inaccessible,
// until the boot ends, so that a caller of its code is caught instead of running other memory.
EFI_STATUS ImageService::UnloadImage(EFI_HANDLE Handle) {
  LoadedImage* Image = FindLoaded(Handle);
  if (Image == nullptr || Image->Info.Unloaded) {
    return EFI_INVALID_PARAMETER;
  }
  if (Image->Info.Started) {
    // A driver that set no Unload function in its loaded-image protocol cannot be removed once
    // started.
    if (Image->Protocol.Unload == nullptr) {
      return EFI_UNSUPPORTED;
    }
    EFI_STATUS Status = EFI_ABORTED;
    const EFI_IMAGE_UNLOAD Unload = Image->Protocol.Unload;
    mCore.RunFrame({Image->Info.Name, CodeName(reinterpret_cast<const void*>(Unload)), 0},
                   [&] { Status = Unload(Handle); });
    // A driver may refuse to go; its image then stays loaded, with its protocol and traps in
    // place.
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // Done before anything is torn down, so when the protocol database refuses, the image is still
  // mapped and not marked as unloaded.
  const EFI_STATUS Status =
      mCore.Protocols.UninstallProtocol(Handle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &Image->Protocol);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Image->Info.Unloaded = true;
  // The exchange leaves -1 behind, so the destructor does not hand in the same slot a second time.
  image_mode::UnregisterImage(std::exchange(Image->TrapSlot, -1));
  // Only PE32+ pages are withdrawn. The library of a host image stays open until ~ImageService, so
  // its code remains mapped until then.
  if (Image->Pe != nullptr) {
    Image->Pe->Withdraw();
  }
  for (auto& Info : mInfos) {
    if (Info.Handle == Handle) {
      Info = Image->Info;
    }
  }
  mCore.Log.Add(TraceKind::Effect, "UnloadImage", Image->Info.Name + " unloaded");
  return EFI_SUCCESS;
}

// Closes the libraries while their LoadedImage entries still exist; clearing the list then
// destroys the entries, which gives up the remaining trap slots.
ImageService::~ImageService() {
  for (auto& Image : mLoaded) {
    if (Image->Library != nullptr) {
      dlclose(Image->Library);
    }
    if (Image->MemoryFd >= 0) {
      close(Image->MemoryFd);
    }
  }
  mLoaded.clear();
}

} // namespace emu
