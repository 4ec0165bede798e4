// Scans the driver-wide state of every loaded image for pointers to live allocations: the
// writable load segments of host images (found through the dynamic linker) and the mapping of
// PE32+ images that are still loaded.
#include "platform/firmware/driver_state.h"

#include <dlfcn.h>
#include <link.h>

#include <vector>

#include "platform/firmware/image_service.h"

namespace emu {
namespace {

struct Range {
  uintptr_t Begin = 0;
  uintptr_t End = 0;
};

struct SegmentSearch {
  ElfW(Addr) Base = 0;
  std::vector<Range>* Found = nullptr;
};

int CollectWritable(struct dl_phdr_info* Info, size_t, void* Context) {
  auto* Search = static_cast<SegmentSearch*>(Context);
  if (Info->dlpi_addr != Search->Base) {
    return 0;
  }
  for (ElfW(Half) I = 0; I < Info->dlpi_phnum; I++) {
    const ElfW(Phdr)& Segment = Info->dlpi_phdr[I];
    if (Segment.p_type == PT_LOAD && (Segment.p_flags & PF_W) != 0) {
      uintptr_t Begin = Info->dlpi_addr + Segment.p_vaddr;
      Search->Found->push_back({Begin, Begin + Segment.p_memsz});
    }
  }
  return 1;
}

// A word of a driver's data, read without the sanitizer's checks: the scan passes over the
// redzones it keeps between a host image's globals.
__attribute__((no_sanitize("address", "thread", "memory"))) uintptr_t WordAt(uintptr_t At) {
  return *reinterpret_cast<const volatile uintptr_t*>(At);
}

std::vector<Range> StateOf(const LoadedImage& Image) {
  std::vector<Range> Ranges;
  if (Image.Pe != nullptr) {
    if (!Image.Info.Unloaded) {
      auto Begin = reinterpret_cast<uintptr_t>(Image.Pe->Base());
      Ranges.push_back({Begin, Begin + Image.Pe->Size()});
    }
    return Ranges;
  }
  struct link_map* Map = nullptr;
  if (Image.Library == nullptr || dlinfo(Image.Library, RTLD_DI_LINKMAP, &Map) != 0 ||
      Map == nullptr) {
    return Ranges;
  }
  SegmentSearch Search{Map->l_addr, &Ranges};
  dl_iterate_phdr(CollectWritable, &Search);
  return Ranges;
}

} // namespace

std::unordered_map<uintptr_t, std::string>
HeldByDriverState(const ImageService& Images, const std::unordered_set<uintptr_t>& Addresses) {
  std::unordered_map<uintptr_t, std::string> Held;
  if (Addresses.empty()) {
    return Held;
  }
  for (const ImageInfo& Info : Images.Infos()) {
    const LoadedImage* Image = Images.Find(Info.Handle);
    if (Image == nullptr) {
      continue;
    }
    for (const Range& R : StateOf(*Image)) {
      const uintptr_t First = (R.Begin + sizeof(uintptr_t) - 1) & ~(sizeof(uintptr_t) - 1);
      for (uintptr_t At = First; At + sizeof(uintptr_t) <= R.End; At += sizeof(uintptr_t)) {
        const uintptr_t Word = WordAt(At);
        if (Addresses.count(Word) != 0) {
          Held.emplace(Word, Info.Name);
        }
      }
    }
  }
  return Held;
}

} // namespace emu
