// Pool and pages by memory type. Every allocation is tracked with the image and the callback
// that made it; freed blocks stay poisoned in quarantine so that double frees and use after free
// show, and bad frees are reported instead of reaching the host allocator.
#include "platform/firmware/memory_service.h"

#include "platform/firmware/core.h"
#include "platform/firmware/driver_state.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <utility>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
// Defined only where the compiler reports the sanitizer through __has_feature. It also turns off
// the fill check below, since reading poisoned pool would itself be reported.
#define DXE_ASAN 1
#define DXE_POISON(Address, Size) ASAN_POISON_MEMORY_REGION(Address, Size)
#define DXE_UNPOISON(Address, Size) ASAN_UNPOISON_MEMORY_REGION(Address, Size)
#endif
#endif
#ifndef DXE_POISON
// Without the sanitizer both macros do nothing, but they still use their arguments, so variables
// needed only for them raise no warnings.
#define DXE_POISON(Address, Size) ((void)(Address), (void)(Size))
#define DXE_UNPOISON(Address, Size) ((void)(Address), (void)(Size))
#endif

namespace emu {
namespace {

// Counts the sizes asked for, without guards. A single block above the limit pushes out everything
// older and then itself: 20 MiB freed into an empty quarantine leaves it again within the same
// Retire call.
constexpr uint64_t kQuarantineLimit = 16 * 1024 * 1024;
constexpr uint8_t kFreedFill = 0xAF;
// Guard bytes before and after each pool block; a write past either end changes them.
constexpr uint64_t kGuardSize = 16;
constexpr uint8_t kGuardFill = 0x6B;
// Freed pool checked for writes at the end of each frame, newest first, up to this many bytes
// (all of it at the end of the boot and before the host reuses a block).
constexpr uint64_t kFreedCheckBudget = 32 * 1024;

#ifdef DXE_ASAN
constexpr bool kCheckFreedFill = false; // freed pool is poisoned: the sanitizer catches the write
#else
constexpr bool kCheckFreedFill = true;
#endif

// A pool block with its guards, rounded up to the 16 bytes every block starts at: the padding is
// part of the guard after it.
uint64_t PoolSpan(uint64_t Size) {
  return (Size + 2 * kGuardSize + 15) & ~uint64_t{15};
}

// Turns the address a caller holds into the start of the raw block, which is what std::free needs.
// Only for pool: pages have no guard in front.
uint8_t* Front(uintptr_t Address) {
  return reinterpret_cast<uint8_t*>(Address - kGuardSize);
}

// Compares eight bytes at a time and the rest singly: 20 bytes are two words and four bytes. The
// words are copied out with memcpy because the guard after a block may start at any address. A
// size of zero counts as filled.
bool Filled(const uint8_t* Bytes, uint64_t Size, uint8_t Fill) {
  uint64_t Word = 0;
  std::memset(&Word, Fill, sizeof(Word));
  uint64_t I = 0;
  for (; I + sizeof(Word) <= Size; I += sizeof(Word)) {
    uint64_t Here = 0;
    std::memcpy(&Here, Bytes + I, sizeof(Here));
    if (Here != Word) {
      return false;
    }
  }
  for (; I < Size; ++I) {
    if (Bytes[I] != Fill) {
      return false;
    }
  }
  return true;
}

// Shared by AllocatePool and AllocatePages. Values from EfiMaxMemoryType up to 0x6FFFFFFF are
// refused.
bool ValidPoolType(EFI_MEMORY_TYPE Type) {
  const auto Value = static_cast<uint32_t>(Type);
  if (Value >= 0x70000000) {
    return true; // OEM and OS-vendor types
  }
  return Value < EfiMaxMemoryType && Type != EfiConventionalMemory && Type != EfiPersistentMemory &&
         Type != EfiUnusableMemory;
}

std::string Hex(uint64_t Value) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%llx", static_cast<unsigned long long>(Value));
  return Text;
}

// Decides both where pool comes from and what is withdrawn when boot services end. Loader, runtime
// and ACPI types are not included, so their memory stays accessible.
bool BootServicesType(EFI_MEMORY_TYPE Type) {
  return Type == EfiBootServicesData || Type == EfiBootServicesCode;
}

constexpr uint64_t kArenaChunk = 64 * 1024;
constexpr uint64_t kPageSize = 4096;
// A first chunk the last boot of this thread gave back, so that a boot maps no fresh pages.
thread_local uint8_t* tSpareChunk = nullptr;

} // namespace

// Pool comes from chunks of pages of its own, boot-services pool apart from the rest, so that
// ending boot services can take it away without touching any other memory, and so that a write
// past a block meets guard bytes (the next block's, or the free rest of its chunk, which is filled
// with them) and then an inaccessible page, never the host allocator's bookkeeping. Freed pieces
// are not handed out again.
uint8_t* MemoryService::ArenaTake(std::vector<ArenaChunk>& Arena, uint64_t Bytes) {
  Bytes = (Bytes + 15) & ~uint64_t{15};
  if (Arena.empty() || Arena.back().Size - Arena.back().Used < Bytes) {
    if (!Arena.empty()) {
      CheckFreeTail(Arena.back(), Arena.back().Size - Arena.back().Used);
    }
    const uint64_t ChunkSize = std::max(kArenaChunk, (Bytes + kPageSize - 1) & ~(kPageSize - 1));
    void* Mapped = ChunkSize == kArenaChunk && tSpareChunk != nullptr
                       ? std::exchange(tSpareChunk, nullptr)
                       : mmap(nullptr, ChunkSize + kPageSize, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Mapped == MAP_FAILED) {
      return nullptr;
    }
    auto* Base = static_cast<uint8_t*>(Mapped);
    mprotect(Base + ChunkSize, kPageSize, PROT_NONE);
    std::memset(Base, kGuardFill, ChunkSize);
    Arena.push_back({Base, ChunkSize, 0, 0});
  }
  ArenaChunk& Chunk = Arena.back();
  CheckFreeTail(Chunk, Bytes); // what a write past the last block left there
  uint8_t* Taken = Chunk.Base + Chunk.Used;
  Chunk.Used += Bytes;
  Chunk.LastBlock = reinterpret_cast<uintptr_t>(Taken + kGuardSize);
  return Taken;
}

// The free rest of a chunk still holds nothing but guard bytes: a change there was a write past
// the end of the chunk's last block, reported once.
void MemoryService::CheckFreeTail(ArenaChunk& Chunk, uint64_t Bytes) {
  uint8_t* Free = Chunk.Base + Chunk.Used;
  if (Chunk.LastBlock == 0 || Filled(Free, Bytes, kGuardFill)) {
    return;
  }
  const auto Found = mBlocks.find(Chunk.LastBlock);
  const auto Freed = mQuarantine.find(Chunk.LastBlock);
  const Block* Last = Found != mBlocks.end()
                          ? &Found->second
                          : (Freed != mQuarantine.end() ? &Freed->second : nullptr);
  std::string Text = "write past the end of pool block " + Hex(Chunk.LastBlock);
  if (Last != nullptr) {
    Text += " of " + std::to_string(Last->Size) + " bytes allocated by " + Last->Origin.Image +
            (Last->Origin.Callback.empty() ? "" : " " + Last->Origin.Callback);
  }
  TraceRecord& Record = mCore.Log.Add(TraceKind::Breach, "pool", Text + ", into free pool");
  Record.Value = Chunk.LastBlock;
  std::memset(Free, kGuardFill, Bytes);
}

// The origin and the frame are those of the moment of allocation, and later reports blame them.
// The serial keeps the order of allocation, which the table, keyed by address, does not.
void MemoryService::Track(uintptr_t Address, uint64_t Size, EFI_MEMORY_TYPE Type, bool Pages) {
  Block New;
  New.Address = Address;
  New.Size = Size;
  New.Type = Type;
  New.Pages = Pages;
  New.Origin = mCore.Log.Origin();
  New.Frame = mCore.CurrentFrame;
  New.Serial = mNextBlockSerial++;
  mBlocks[Address] = std::move(New);
}

// Keeps a freed block poisoned until the quarantine is full, then gives the oldest back.
void MemoryService::Retire(Block Freed) {
  const auto Address = reinterpret_cast<void*>(Freed.Address);
  if (Freed.Pages) {
    mprotect(Address, Freed.Size, PROT_NONE);
  } else {
    std::memset(Address, kFreedFill, Freed.Size);
    DXE_POISON(Address, Freed.Size);
  }
  mQuarantineBytes += Freed.Size;
  mQuarantineOrder.push_back(Freed.Address);
  mQuarantine[Freed.Address] = std::move(Freed);
  while (mQuarantineBytes > kQuarantineLimit && !mQuarantineOrder.empty()) {
    const uintptr_t Oldest = mQuarantineOrder.front();
    mQuarantineOrder.pop_front();
    const auto Found = mQuarantine.find(Oldest);
    if (Found == mQuarantine.end()) {
      continue;
    }
    mQuarantineBytes -= Found->second.Size;
    if (Found->second.Pages) {
      munmap(reinterpret_cast<void*>(Oldest), Found->second.Size);
    } else {
      CheckFreedPool(Found->second); // the last look before it is forgotten
    }
    mQuarantine.erase(Found);
  }
}

void* MemoryService::CallerPool(uint64_t Size, EFI_STATUS* Status, EFI_MEMORY_TYPE Type) {
  if (const std::optional<EFI_STATUS> Fault = mCore.ApplyFault(kPoolAllocationService)) {
    *Status = *Fault;
    return nullptr;
  }
  if (Size > (1ULL << 40)) {
    *Status = EFI_OUT_OF_RESOURCES;
    return nullptr;
  }
  const uint64_t Span = PoolSpan(Size);
  auto* Raw = ArenaTake(BootServicesType(Type) ? mArena : mRuntimeArena, Span);
  if (Raw == nullptr) {
    *Status = EFI_OUT_OF_RESOURCES;
    return nullptr;
  }
  void* Memory = Raw + kGuardSize; // the chunk is guard bytes already, around it too
  Track(reinterpret_cast<uintptr_t>(Memory), Size, Type, false);
  Block& Made = mBlocks[reinterpret_cast<uintptr_t>(Memory)];
  Made.InArena = true;
  Made.Tail = Span - kGuardSize - Size;
  *Status = EFI_SUCCESS;
  return Memory;
}

EFI_STATUS MemoryService::AllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, void** Buffer) {
  if (Buffer == nullptr || !ValidPoolType(Type)) {
    return EFI_INVALID_PARAMETER;
  }
  // Only recorded as a breach; the allocation still goes ahead. The other allocate and free calls
  // do the same.
  if (mCore.Runtime.InExitBootServices()) {
    mCore.Breach("AllocatePool", "memory allocated in an exit-boot-services notification");
  }
  EFI_STATUS Status = EFI_SUCCESS;
  void* Memory = CallerPool(Size, &Status, Type);
  if (Memory == nullptr) {
    return Status;
  }
  *Buffer = Memory;
  return EFI_SUCCESS;
}

EFI_STATUS MemoryService::FreePool(void* Buffer) {
  if (mCore.Runtime.InExitBootServices()) {
    mCore.Breach("FreePool", "memory freed in an exit-boot-services notification");
  }
  const auto Address = reinterpret_cast<uintptr_t>(Buffer);
  // Only the exact start of a block is accepted; a pointer into its middle counts as unknown.
  const auto Found = mBlocks.find(Address);
  if (Found == mBlocks.end() || Found->second.Pages) {
    if (mQuarantine.count(Address) != 0 && !mQuarantine[Address].Pages) {
      mCore.Breach("FreePool", "double free of " + Hex(Address));
    } else if (Found != mBlocks.end()) {
      mCore.Breach("FreePool", "pages at " + Hex(Address) + " freed as pool");
    } else {
      mCore.Breach("FreePool", "free of unknown pointer " + Hex(Address));
    }
    return EFI_INVALID_PARAMETER;
  }
  // The guards are looked at while the block is still live, so the report speaks of an overrun and
  // not of a write after free. Retire leaves them in place for the checks that follow.
  CheckGuards(Found->second, "FreePool");
  Block Freed = std::move(Found->second);
  mBlocks.erase(Found);
  Retire(std::move(Freed));
  return EFI_SUCCESS;
}

bool MemoryService::CheckGuards(const Block& Entry, std::string_view Service) {
  if (Entry.Pages || Withdrawn(Entry)) {
    return true;
  }
  const uint8_t* Before = Front(Entry.Address);
  const uint8_t* After = reinterpret_cast<const uint8_t*>(Entry.Address + Entry.Size);
  const bool BeforeOk = Filled(Before, kGuardSize, kGuardFill);
  const bool AfterOk = Filled(After, Entry.Tail, kGuardFill);
  if (BeforeOk && AfterOk) {
    return true;
  }
  TraceRecord& Record = mCore.Log.Add(
      TraceKind::Breach, Service,
      std::string("write ") + (AfterOk ? "before the start" : "past the end") + " of pool block " +
          Hex(Entry.Address) + " of " + std::to_string(Entry.Size) + " bytes allocated by " +
          Entry.Origin.Image + (Entry.Origin.Callback.empty() ? "" : " " + Entry.Origin.Callback));
  Record.Size = Entry.Size;
  Record.Value = Entry.Address;
  // Reported once: the guards are made whole again.
  std::memset(const_cast<uint8_t*>(Before), kGuardFill, kGuardSize);
  std::memset(const_cast<uint8_t*>(After), kGuardFill, Entry.Tail);
  return false;
}

void MemoryService::CheckFreedPool(const Block& Entry) {
  if (!kCheckFreedFill || Entry.Pages || Withdrawn(Entry)) {
    return;
  }
  auto* Bytes = reinterpret_cast<uint8_t*>(Entry.Address);
  // The guards are looked at only when the body is untouched. A write to a guard after the free
  // gives the record of CheckGuards and the one below.
  if (Filled(Bytes, Entry.Size, kFreedFill) && CheckGuards(Entry, "FreePool")) {
    return;
  }
  TraceRecord& Record =
      mCore.Log.Add(TraceKind::Breach, "FreePool",
                    "write after free to pool block " + Hex(Entry.Address) + " of " +
                        std::to_string(Entry.Size) + " bytes allocated by " + Entry.Origin.Image +
                        (Entry.Origin.Callback.empty() ? "" : " " + Entry.Origin.Callback));
  Record.Size = Entry.Size;
  Record.Value = Entry.Address;
  std::memset(Bytes, kFreedFill, Entry.Size); // reported once
}

void MemoryService::CheckAtFrameEnd(bool Everything) {
  for (const auto& [Address, Entry] : mBlocks) {
    CheckGuards(Entry, "pool");
  }
  for (auto* Arena : {&mArena, &mRuntimeArena}) {
    for (ArenaChunk& Chunk : *Arena) {
      if ((Everything || &Chunk == &Arena->back()) && !(mWithdrawn && Arena == &mArena)) {
        CheckFreeTail(Chunk, std::min<uint64_t>(Chunk.Size - Chunk.Used, Everything ? ~0ULL : 256));
      }
    }
  }
  uint64_t Checked = 0;
  for (auto Next = mQuarantineOrder.rbegin();
       Next != mQuarantineOrder.rend() && (Everything || Checked < kFreedCheckBudget); ++Next) {
    const auto Found = mQuarantine.find(*Next);
    if (Found != mQuarantine.end() && !Found->second.Pages) {
      CheckFreedPool(Found->second);
      Checked += Found->second.Size;
    }
  }
}

EFI_STATUS MemoryService::AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType,
                                        UINTN Pages, EFI_PHYSICAL_ADDRESS* Memory) {
  if (Memory == nullptr || !ValidPoolType(MemoryType) || Pages == 0 ||
      (Type != AllocateAnyPages && Type != AllocateMaxAddress && Type != AllocateAddress)) {
    return EFI_INVALID_PARAMETER;
  }
  // Checked before the multiplication below, which therefore cannot overflow; the most allowed is
  // 268,435,456 pages.
  if (Pages > (1ULL << 40) / EFI_PAGE_SIZE) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (mCore.Runtime.InExitBootServices()) {
    mCore.Breach("AllocatePages", "memory allocated in an exit-boot-services notification");
  }
  if (const std::optional<EFI_STATUS> Fault = mCore.ApplyFault(kPoolAllocationService)) {
    return *Fault;
  }
  const uint64_t Size = Pages * EFI_PAGE_SIZE;
  int Flags = MAP_PRIVATE | MAP_ANONYMOUS;
  void* Hint = nullptr;
  if (Type == AllocateMaxAddress && *Memory < 0xFFFFFFFFFFFFULL) {
    Flags |= MAP_32BIT; // the low 2 GiB: below any maximum a driver asks for in practice
  } else if (Type == AllocateAddress) {
    if ((*Memory & (EFI_PAGE_SIZE - 1)) != 0) {
      return EFI_NOT_FOUND;
    }
    Hint = reinterpret_cast<void*>(*Memory);
    // Fails if anything is already mapped in the range, where plain MAP_FIXED would silently
    // replace it. A kernel that does not know the flag treats the address as a mere hint, so the
    // result is compared below.
    Flags |= MAP_FIXED_NOREPLACE;
  }
  void* Mapped = mmap(Hint, Size, PROT_READ | PROT_WRITE, Flags, -1, 0);
  if (Mapped == MAP_FAILED) {
    return Type == AllocateAnyPages ? EFI_OUT_OF_RESOURCES : EFI_NOT_FOUND;
  }
  const auto Address = reinterpret_cast<uintptr_t>(Mapped);
  // The last byte counts, not the end: one page at 0x7FFFF000 still fits a maximum of 0x7FFFFFFF.
  // A mapping in the wrong place is undone before it is tracked.
  if ((Type == AllocateMaxAddress && Address + Size - 1 > *Memory) ||
      (Type == AllocateAddress && Address != *Memory)) {
    munmap(Mapped, Size);
    return EFI_NOT_FOUND;
  }
  Track(Address, Size, MemoryType, true);
  *Memory = Address;
  return EFI_SUCCESS;
}

EFI_STATUS MemoryService::FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) {
  if (mCore.Runtime.InExitBootServices()) {
    mCore.Breach("FreePages", "memory freed in an exit-boot-services notification");
  }
  const auto Found = mBlocks.find(static_cast<uintptr_t>(Memory));
  // An allocation is freed whole or not at all: address and page count must both match, and a part
  // of it is reported as a mismatch.
  if (Found == mBlocks.end() || !Found->second.Pages ||
      Found->second.Size != Pages * EFI_PAGE_SIZE) {
    const auto Freed = mQuarantine.find(static_cast<uintptr_t>(Memory));
    if (Freed != mQuarantine.end() && Freed->second.Pages) {
      mCore.Breach("FreePages", "double free of pages at " + Hex(Memory));
    } else if (Found != mBlocks.end()) {
      mCore.Breach("FreePages", "free of " + std::to_string(Pages) + " pages at " + Hex(Memory) +
                                    " that do not match its allocation");
    } else {
      mCore.Breach("FreePages", "free of unknown pages at " + Hex(Memory));
    }
    return (Memory & (EFI_PAGE_SIZE - 1)) != 0 ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND;
  }
  Block Freed = std::move(Found->second);
  mBlocks.erase(Found);
  Retire(std::move(Freed));
  return EFI_SUCCESS;
}

const Block* MemoryService::FindBlock(uintptr_t Address) const {
  for (const auto& [Start, Entry] : mBlocks) {
    // Subtracting from the address avoids an overflow at the end of a block. A block of size zero
    // still answers to its own start address.
    if (Address >= Start && Address - Start < (Entry.Size == 0 ? 1 : Entry.Size)) {
      return &Entry;
    }
  }
  return nullptr;
}

// Sums up the live pool that one frame allocated into a single record, with the bytes in Size and
// the number of blocks in Value. MarkKept takes blocks out of these sums again.
void MemoryService::ReportLeftOver(uint64_t FrameId) {
  uint64_t Count = 0;
  uint64_t Bytes = 0;
  for (const auto& [Address, Entry] : mBlocks) {
    if (Entry.Frame == FrameId && !Entry.Pages) {
      ++Count;
      Bytes += Entry.Size;
    }
  }
  if (Count != 0) {
    TraceRecord Record;
    Record.Kind = TraceKind::PoolLeftOver;
    Record.Service = "pool";
    Record.Size = Bytes;
    Record.Value = Count;
    mCore.Log.Add(std::move(Record));
    // Kept as an index, because a reference into the log might not survive later additions.
    mLeftOverRecord[FrameId] = mCore.Log.Records().size() - 1;
  }
}

// Copies the contents of live boot-services pool so that MarkKept can tell which blocks were
// written to afterwards. Other types and pages are left out and so can never be marked as kept.
void MemoryService::SnapshotForExitBootServices() {
  mExitSnapshot.clear();
  for (const auto& [Address, Entry] : mBlocks) {
    if (!Entry.Pages && BootServicesType(Entry.Type)) {
      const auto* Bytes = reinterpret_cast<const uint8_t*>(Address);
      mExitSnapshot[Address].assign(Bytes, Bytes + Entry.Size);
    }
  }
}

void MemoryService::MarkKept() {
  for (auto& [Address, Entry] : mBlocks) {
    // Skipped are blocks that are not in the snapshot, ones whose address now belongs to a block
    // of another size, and ones whose bytes are unchanged. The comparison reads the pool, so it
    // has to run before the memory is withdrawn.
    const auto Found = mExitSnapshot.find(Address);
    if (Found == mExitSnapshot.end() || Found->second.size() != Entry.Size ||
        std::memcmp(Found->second.data(), reinterpret_cast<const void*>(Address), Entry.Size) ==
            0) {
      continue;
    }
    Entry.Kept = true;
    // The callback that left it is no longer said to have left pool behind for it.
    const auto Record = mLeftOverRecord.find(Entry.Frame);
    if (Record != mLeftOverRecord.end()) {
      TraceRecord& LeftOver = mCore.Log.At(Record->second);
      // If a frame left 3 blocks of 100 bytes in all and one of 40 was written to, its record goes
      // down to 2 blocks and 60 bytes. When the last block is taken out, the record turns into
      // PoolKept for that block.
      if (LeftOver.Kind == TraceKind::PoolLeftOver && LeftOver.Value > 0) {
        LeftOver.Value -= 1;
        LeftOver.Size -= Entry.Size;
        if (LeftOver.Value == 0) {
          LeftOver.Kind = TraceKind::PoolKept;
          LeftOver.Value = 1;
          LeftOver.Size = Entry.Size;
          LeftOver.Detail = "written during ExitBootServices";
        }
      }
    }
  }
  mExitSnapshot.clear();
}

void MemoryService::ReportLeaks() {
  std::vector<const Block*> Live;
  std::unordered_set<uintptr_t> Addresses;
  for (const auto& [Address, Entry] : mBlocks) {
    // ACPI NVS pages are handed to the OS on purpose and outlive the boot, and so is pool that
    // ExitBootServices wrote into: no leak.
    if (!(Entry.Pages && Entry.Type == EfiACPIMemoryNVS) && !Entry.Kept) {
      Live.push_back(&Entry);
      Addresses.insert(Address);
    }
  }
  std::sort(Live.begin(), Live.end(),
            [](const Block* A, const Block* B) { return A->Serial < B->Serial; });
  // What the allocating driver's own state still points at is kept for its later passes.
  const auto Held = HeldByDriverState(mCore.Images, Addresses);
  const TraceOrigin Saved = mCore.Log.Origin();
  for (const Block* Entry : Live) {
    const auto Holder = Held.find(Entry->Address);
    const bool LongLived = Holder != Held.end() && Holder->second == Entry->Origin.Image;
    TraceRecord Record;
    Record.Kind = LongLived ? TraceKind::PoolLongLived : TraceKind::PoolLeak;
    Record.Service = Entry->Pages ? "AllocatePages" : "AllocatePool";
    Record.Detail = Hex(Entry->Address);
    Record.Size = Entry->Size;
    Record.Value = Entry->Type;
    TraceRecord& Kept = mCore.Log.Add(std::move(Record));
    Kept.Origin = Entry->Origin;
  }
  mCore.Log.SetOrigin(Saved);
}

bool MemoryService::Withdrawn(const Block& Entry) const {
  return mCore.Runtime.BootServicesEnded() && BootServicesType(Entry.Type);
}

// At the end of boot services their pool and pages become inaccessible: a later touch faults
// where it happens and is recorded as a breach (see FaultIsBreach).
void MemoryService::WithdrawBootServices() {
  // Runtime.BootServicesEnded() must still be false here: once it is true, Withdrawn makes these
  // checks pass over all boot-services blocks.
  CheckAtFrameEnd(true); // the last look while the memory is there
  MarkKept();
  // Tells ReleaseAll that the chunks have lost their access rights.
  mWithdrawn = true;
  for (const ArenaChunk& Chunk : mArena) {
    mprotect(Chunk.Base, Chunk.Size, PROT_NONE);
  }
  // Only live pages need this, as freed ones were already closed off by Retire. Pool needs nothing
  // of its own here, since it lies in the chunks.
  for (const auto& [Address, Entry] : mBlocks) {
    if (Entry.Pages && BootServicesType(Entry.Type)) {
      mprotect(reinterpret_cast<void*>(Address), Entry.Size, PROT_NONE);
    }
  }
}

MemoryService::MemoryService(Core& Owner) : mCore(Owner) {}

MemoryService::~MemoryService() {
  ReleaseAll();
}

// Unlike ReportLeaks, this also lists blocks marked as kept.
std::vector<AllocationInfo> MemoryService::Live() const {
  std::vector<const Block*> Live;
  for (const auto& [Address, Entry] : mBlocks) {
    // ACPI NVS pages are handed to the OS on purpose and outlive the boot: no leak.
    if (!(Entry.Pages && Entry.Type == EfiACPIMemoryNVS)) {
      Live.push_back(&Entry);
    }
  }
  std::sort(Live.begin(), Live.end(),
            [](const Block* A, const Block* B) { return A->Serial < B->Serial; });
  std::vector<AllocationInfo> Out;
  Out.reserve(Live.size());
  for (const Block* Entry : Live) {
    Out.push_back({Entry->Address, Entry->Size, Entry->Type, Entry->Pages, Entry->Origin});
  }
  return Out;
}

bool MemoryService::InWithdrawn(uintptr_t Address) const {
  if (!mCore.Runtime.BootServicesEnded()) {
    return false;
  }
  for (const ArenaChunk& Chunk : mArena) {
    // One unsigned comparison tests both ends: an address below the chunk wraps to a huge number
    // and fails. The other range checks here and in FaultIsBreach work the same way.
    if (Address - reinterpret_cast<uintptr_t>(Chunk.Base) < Chunk.Size) {
      return true;
    }
  }
  for (const auto* Table : {&mBlocks, &mQuarantine}) {
    for (const auto& [Start, Entry] : *Table) {
      if (Entry.Pages && BootServicesType(Entry.Type) && Address - Start < Entry.Size) {
        return true;
      }
    }
  }
  return false;
}

std::optional<std::string> MemoryService::FaultIsBreach(uintptr_t Address) const {
  if (!mCore.Runtime.BootServicesEnded()) {
    return std::nullopt;
  }
  for (const auto* Table : {&mBlocks, &mQuarantine}) {
    for (const auto& [Start, Entry] : *Table) {
      const uint64_t Low = Entry.Pages ? Start : Start - kGuardSize;
      const uint64_t Span = Entry.Pages ? Entry.Size : kGuardSize + Entry.Size + Entry.Tail;
      if (BootServicesType(Entry.Type) && Address - Low < Span) {
        return "touched " + Hex(Address) + " in boot-services " +
               (Entry.Pages ? "pages " : "pool ") + Hex(Start) + " of " +
               std::to_string(Entry.Size) + " bytes allocated by " + Entry.Origin.Image +
               (Table == &mQuarantine ? " (freed)" : "") + " after ExitBootServices";
      }
    }
  }
  for (const ArenaChunk& Chunk : mArena) {
    if (Address - reinterpret_cast<uintptr_t>(Chunk.Base) < Chunk.Size) {
      return "touched " + Hex(Address) + " in boot-services pool after ExitBootServices";
    }
  }
  return std::nullopt;
}

void MemoryService::ReleaseAll() {
  for (auto* Table : {&mBlocks, &mQuarantine}) {
    for (const auto& [Address, Entry] : *Table) {
      if (Entry.Pages) {
        munmap(reinterpret_cast<void*>(Address), Entry.Size);
      } // pool goes with its chunk
    }
    Table->clear();
  }
  for (auto* Arena : {&mArena, &mRuntimeArena}) {
    for (const ArenaChunk& Chunk : *Arena) {
      DXE_UNPOISON(Chunk.Base, Chunk.Size);
      if (Chunk.Size == kArenaChunk && tSpareChunk == nullptr) {
        if (mWithdrawn && Arena == &mArena) {
          mprotect(Chunk.Base, Chunk.Size, PROT_READ | PROT_WRITE);
        }
        tSpareChunk = Chunk.Base;
      } else {
        munmap(Chunk.Base, Chunk.Size + kPageSize);
      }
    }
    Arena->clear();
  }
  mQuarantineOrder.clear();
  mQuarantineBytes = 0;
}

bool MemoryService::ReclaimOutsideRun(uintptr_t Address) {
  if (!InWithdrawn(Address)) {
    return false;
  }
  const uintptr_t Page = Address & ~(kPageSize - 1);
  if (mprotect(reinterpret_cast<void*>(Page), kPageSize, PROT_READ | PROT_WRITE) != 0) {
    return false;
  }
  uintptr_t None = 0;
  mTouchedOutsideRun.compare_exchange_strong(None, Address);
  return true;
}

bool MemoryService::InPoolGuardPage(uintptr_t Address) const {
  for (const auto* Arena : {&mArena, &mRuntimeArena}) {
    for (const ArenaChunk& Chunk : *Arena) {
      if (Address - (reinterpret_cast<uintptr_t>(Chunk.Base) + Chunk.Size) < kPageSize) {
        return true;
      }
    }
  }
  return false;
}

} // namespace emu
