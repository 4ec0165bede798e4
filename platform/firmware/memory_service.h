// The memory part of the firmware core: pool and pages by memory type, each allocation tracked
// with the image and callback that made it, guard bytes and a quarantine of freed blocks to catch
// overruns and use after free, and boot-services memory withdrawn when boot services end.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/firmware_services/efi_boot_services.h"
#include "platform/firmware/firmware.h"
#include "platform/firmware/trace.h"

namespace emu {

class Core;

struct Block {
  uintptr_t Address = 0;
  uint64_t Size = 0;
  EFI_MEMORY_TYPE Type = EfiBootServicesData;
  bool Pages = false;
  TraceOrigin Origin;
  uint64_t Frame = 0; // the callback or entry that made it
  uint64_t Serial = 0;
  bool InArena = false; // pool in the chunks (every pool block)
  uint64_t Tail = 0;    // guard bytes after it: 16, and the padding to the next block
  bool Kept = false;    // written during ExitBootServices: held for it, reclaimed by the OS
};

class MemoryService {
public:
  explicit MemoryService(Core& Owner);
  ~MemoryService(); // releases every block of the boot
  MemoryService(const MemoryService&) = delete;
  MemoryService& operator=(const MemoryService&) = delete;

  EFI_STATUS AllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, void** Buffer);
  EFI_STATUS FreePool(void* Buffer);
  EFI_STATUS AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                           EFI_PHYSICAL_ADDRESS* Memory);
  EFI_STATUS FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
  // Pool the firmware hands to its caller (handle arrays): counted as an allocation.
  void* CallerPool(uint64_t Size, EFI_STATUS* Status, EFI_MEMORY_TYPE Type = EfiBootServicesData);
  const Block* FindBlock(uintptr_t Address) const; // the live block holding the address
  std::vector<AllocationInfo> Live() const;        // in the order allocated

  // At the end of an entry point or callback: the guards of live pool, the fill of the newest
  // freed pool (Everything: of all of it); then the pool that frame left behind.
  void CheckAtFrameEnd(bool Everything = false);
  void ReportLeftOver(uint64_t FrameId);
  // On entry to ExitBootServices: the contents of every live boot-services pool block, so that
  // the blocks written during it (a buffer a driver reserved for that moment) are told apart.
  void SnapshotForExitBootServices();
  void ReportLeaks(); // every block never freed
  // Boot-services pool and pages made inaccessible once boot services end; for a fault at an
  // address, whether it lies there (without allocating) and what was touched.
  void WithdrawBootServices();
  bool InWithdrawn(uintptr_t Address) const;
  // Whether the address is in the inaccessible page after a pool chunk (a write run off it).
  bool InPoolGuardPage(uintptr_t Address) const;
  std::optional<std::string> FaultIsBreach(uintptr_t Address) const;
  // A fault outside any run on withdrawn memory: its page made reachable again and the address
  // kept for TakeTouchOutsideRun (in the fault handler: allocates nothing).
  bool ReclaimOutsideRun(uintptr_t Address);
  uintptr_t TakeTouchOutsideRun() { return mTouchedOutsideRun.exchange(0); }

private:
  struct ArenaChunk {
    uint8_t* Base = nullptr;
    uint64_t Size = 0; // an inaccessible page follows it
    uint64_t Used = 0;
    uintptr_t LastBlock = 0; // the block handed out last, which a write past its end hits first
  };

  uint8_t* ArenaTake(std::vector<ArenaChunk>& Arena, uint64_t Bytes);
  void CheckFreeTail(ArenaChunk& Chunk, uint64_t Bytes);
  void Track(uintptr_t Address, uint64_t Size, EFI_MEMORY_TYPE Type, bool Pages);
  void Retire(Block Freed);
  bool CheckGuards(const Block& Entry, std::string_view Service);
  void CheckFreedPool(const Block& Entry);
  bool Withdrawn(const Block& Entry) const;
  void ReleaseAll();

  Core& mCore;
  uint64_t mNextBlockSerial = 1;
  std::unordered_map<uintptr_t, Block> mBlocks;
  std::vector<ArenaChunk> mArena;        // boot-services pool, withdrawn at ExitBootServices
  std::vector<ArenaChunk> mRuntimeArena; // every other pool type
  std::unordered_map<uintptr_t, Block> mQuarantine; // freed, kept to catch double frees
  std::deque<uintptr_t> mQuarantineOrder;
  uint64_t mQuarantineBytes = 0;
  bool mWithdrawn = false; // the arena is inaccessible
  std::atomic<uintptr_t> mTouchedOutsideRun{0};
  std::unordered_map<uint64_t, size_t> mLeftOverRecord; // frame -> its PoolLeftOver record
  std::unordered_map<uintptr_t, std::vector<uint8_t>> mExitSnapshot;
  void MarkKept(); // blocks changed since the snapshot
};

} // namespace emu
