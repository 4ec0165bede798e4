// The image part of the firmware core: driver images loaded, started and found again by handle
// or by an address of their code, and the names of their functions for the trace.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/firmware_services/protocols/loaded_image.h"
#include "platform/firmware/elf_symbols.h"
#include "platform/firmware/firmware.h"
#include "platform/firmware/image_file.h"
#include "platform/firmware/pe_image.h"

namespace emu {

class Core;

struct LoadedImage {
  ImageInfo Info;
  void* Library = nullptr;
  int MemoryFd = -1;
  uintptr_t Base = 0;
  EFI_IMAGE_ENTRY_POINT Entry = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL Protocol{};
  ElfSymbols Symbols;
  std::unique_ptr<PeMapping> Pe; // PE32+ images: their mapping, kept until the boot ends
  std::vector<uint8_t> FilePath; // loaded by device path: the file's nodes, for the protocol
  int TrapSlot = -1;             // PE32+ images: their entry in the trap handler's table

  LoadedImage() = default;
  ~LoadedImage(); // leaves the trap handler's table before the mapping goes
  LoadedImage(const LoadedImage&) = delete;
  LoadedImage& operator=(const LoadedImage&) = delete;
};

class ImageService {
public:
  explicit ImageService(Core& Owner) : mCore(Owner) {}
  ~ImageService(); // unloads every image
  ImageService(const ImageService&) = delete;
  ImageService& operator=(const ImageService&) = delete;

  // A host image from its file (Bytes null) or from memory; the handle carries its
  // loaded-image protocol.
  EFI_STATUS LoadHostImage(const std::string& Path, const void* Bytes, size_t Size,
                           EFI_HANDLE Parent, EFI_HANDLE* Out);
  EFI_STATUS LoadImage(BOOLEAN BootPolicy, EFI_HANDLE Parent, EFI_DEVICE_PATH_PROTOCOL* Path,
                       void* Source, UINTN Size, EFI_HANDLE* Out);
  EFI_STATUS StartImage(EFI_HANDLE Image, EFI_STATUS* EntryStatus);
  EFI_STATUS UnloadImage(EFI_HANDLE Image);
  // A name for PE32+ images loaded from memory with exactly these bytes (an embedded driver
  // read from a file); others are named after their CRC-32.
  void NameImage(std::span<const uint8_t> Bytes, std::string Name);
  // Whether an address lies in a PE32+ image (its code called by another image's code), and in
  // one that was unloaded (memory a caller must not touch any more).
  bool InPeImage(const void* Address) const;
  bool InUnloadedImage(uintptr_t Address) const;
  const std::vector<ImageInfo>& Infos() const { return mInfos; }
  const LoadedImage* Find(EFI_HANDLE Image) const;
  const LoadedImage* ImageAt(const void* Address) const; // the image holding the code
  std::string CodeName(const void* Function) const;      // "Image:Function", or a raw address

private:
  LoadedImage* FindLoaded(EFI_HANDLE Image);
  // From a file when File is given (its name, path and device go into the image), else memory.
  EFI_STATUS LoadPeImage(EFI_HANDLE Parent, const void* Source, size_t Size, EFI_HANDLE* Out,
                         const ImageFile* File = nullptr, ElfSymbols Symbols = {},
                         bool Shipped = false);
  // A PE32+ image from a file of the build (a shipped .efi), named after the file, its functions
  // named from the link map beside it when there is one.
  EFI_STATUS LoadPeFile(const std::string& Path, std::span<const uint8_t> Bytes, EFI_HANDLE Parent,
                        EFI_HANDLE* Out);
  // Hands the image's code to the trap handler, so that its machine instructions reach the
  // emulated machine.
  void TrapImage(LoadedImage& Image, const PeLayout& Layout, bool Shipped);
  bool mTrapsReported = false; // what the trap handler cannot do is said once a boot
  EFI_STATUS Publish(std::unique_ptr<LoadedImage> Image, EFI_HANDLE Parent, EFI_HANDLE* Out);

  Core& mCore;
  std::vector<std::unique_ptr<LoadedImage>> mLoaded;
  std::vector<ImageInfo> mInfos;
  std::vector<std::pair<std::vector<uint8_t>, std::string>> mImageNames;
};

} // namespace emu
