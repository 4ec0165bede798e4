// Ready-to-boot MTRR programming: one image recomputed on the boot processor, then loaded by
// every application processor.
#include "board/cache/ready_to_boot_mtrr.h"

#include "board/cache/graphics_aperture.h"
#include "board/cache/graphics_registers.h"
#include "board/cache/image_memory_type.h"
#include "board/cache/range_list.h"
#include "common/base/memory.h"
#include "common/firmware_services/protocols/mp_services.h"
#include "common/firmware_services/services.h"
#include "common/hardware/mtrr_msrs.h"

namespace {

// Rebuilds the variable MTRR pairs from the memory types already in force and spreads the result
// to all processors. The boot processor's registers are captured into an image, boot-time
// overrides are turned back to UC there, and the pairs are flattened into a sorted map that is
// written into an empty second image. Only when that succeeds are the pairs and default type
// copied back and loaded, so a failure leaves the registers as they were. The event callback then
// hands the loaded state to the application processors and closes its event.
constexpr UINTN MEMORY_MAP_CAPACITY = 32;
constexpr UINT64 FOUR_GIB = 1ULL << 32;
constexpr UINT64 HIGH_MMIO_BASE = 256ULL << 30;
constexpr UINT64 HIGH_MMIO_SIZE = 256ULL << 30;
constexpr UINT64 TOUUD_MASK = ((1ULL << 39) - 1) & ~((1ULL << 20) - 1); // bits 20 to 38

struct CacheOverrideEntry {
  UINT64 base;
  UINT64 length; // 0: taken from the matching pair
  // The override is released only if the effective type at its base is still this one.
  UINT32 matchType;
  UINT32 newType;
  // 1 while the entry still waits for its pair; cleared at the first match, so each entry is
  // applied at most once.
  UINT8 pending;
};

// The working state of one recomputation, too large for a firmware stack frame. Only the boot
// processor runs it, from the ready-to-boot callback, one run at a time.
struct RecomputeWork {
  // Built apart from the captured image, so that a second attempt can still use the captured
  // default type.
  MtrrImage Fresh;
  TypedRange Slots[MTRR_VARIABLE_MAX];
  TypedRange Map[MEMORY_MAP_CAPACITY];
};
RecomputeWork mRecomputeWork;

UINT64 TopOfUpperUsableMemory() {
  UINT32 Halves[2] = {0, 0};
  PciConfigReadBuffer(HOST_BRIDGE_TOUUD, sizeof(Halves), Halves);
  // The mask drops the register's low bits, leaving a multiple of 1 MiB below 512 GiB.
  return ((static_cast<UINT64>(Halves[1]) << 32) | Halves[0]) & TOUUD_MASK;
}

UINT64 PowerOfTwoCeiling(UINT64 Value) {
  UINT64 Power = 1;
  // Stops at bit 63, since one more shift would give 0 and the loop would not end. 0 gives 1, 5
  // GiB gives 8 GiB, and an exact power is returned unchanged.
  while (Power < Value && Power != (1ULL << 63)) {
    Power <<= 1;
  }
  return Power;
}

} // namespace

VOID ReleaseBootCacheOverrides(MtrrImage* Image) {
  UINT64 ValidBitsMask;
  UINT64 ValidAddressMask;
  PhysicalAddressMasks(&ValidBitsMask, &ValidAddressMask);
  CacheOverrideEntry Entries[2] = {
      {0xFF000000, 16ULL << 20, MTRR_TYPE_WP, MTRR_TYPE_UC, 1},
      {0, 0, MTRR_TYPE_WC, MTRR_TYPE_UC, 0},
  };
  UINT64 Aperture;
  if (GraphicsApertureBase(&Aperture)) {
    Entries[1].base = Aperture & ValidAddressMask;
    Entries[1].pending = 1;
  }
  UINT32 Vcnt = ProcessorHasMtrrs() ? VariableMtrrCount() : 0;
  for (UINT32 Pair = 0; Pair < Vcnt; ++Pair) {
    UINT64 PairBase = Image->variable[Pair].base & ~0xFFFULL;
    UINT32 Effective = EffectiveMemoryType(PairBase);
    for (CacheOverrideEntry& Entry : Entries) {
      if (!Entry.pending || PairBase != Entry.base || Effective != Entry.matchType) {
        continue;
      }
      if (Entry.length == 0) {
        // Two's complement of the mask gives the pair's size: with 39 address bits, mask
        // 0x7FF0000000 yields 0x10000000, or 256 MiB.
        Entry.length = (~(Image->variable[Pair].mask & ~0xFFFULL) + 1) & ValidAddressMask;
      }
      SetImageMemoryType(Image, Entry.base, Entry.length, Entry.newType);
      Entry.pending = 0;
      break;
    }
  }
}

EFI_STATUS ProgramMemoryMap(MtrrImage* Fresh, UINT64 TopOfMemory, const TypedRange* Map,
                            UINTN Count) {
  UINTN Last = 0;
  for (UINTN Index = 0; Index < Count; ++Index) {
    EFI_STATUS Status =
        SetImageMemoryType(Fresh, Map[Index].base, Map[Index].length, Map[Index].type);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // The last write-back range marks where the stretch below begins; without one, Last stays at
    // entry 0.
    if (Map[Index].type == MTRR_TYPE_WB) {
      Last = Index;
    }
  }
  if (HighMmioEnabled()) {
    EFI_STATUS Status = SetImageMemoryType(Fresh, HIGH_MMIO_BASE, HIGH_MMIO_SIZE, MTRR_TYPE_UC);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  if (Count == 0) {
    return EFI_SUCCESS;
  }
  UINT64 End = Map[Last].base + Map[Last].length;
  if (TopOfMemory <= End) {
    return EFI_SUCCESS;
  }
  UINT64 Power = PowerOfTwoCeiling(TopOfMemory);
  // The stretch starts no lower than 4 GiB, which keeps it off the ranges below that boundary.
  UINT64 Start = Map[Last].base < FOUR_GIB ? FOUR_GIB : Map[Last].base;
  // With the top at 18 GiB and End at 4 GiB, 4 to 32 GiB is tried first, then 4 to 16 GiB, then 4
  // to 8 GiB. Running out of attempts is not an error, because the map itself is already written.
  while (Power > End && Power > Start) {
    if (!EFI_ERROR(SetImageMemoryType(Fresh, Start, Power - Start, MTRR_TYPE_WB))) {
      break;
    }
    Power /= 2;
  }
  return EFI_SUCCESS;
}

EFI_STATUS RecomputeMtrrImage(MtrrImage* Image) {
  if (!ProcessorHasMtrrs()) {
    return EFI_UNSUPPORTED;
  }
  RecomputeWork* Work = &mRecomputeWork;
  ZeroMem(Image, sizeof(*Image));
  CaptureMtrrImage(Image);
  UINT32 Vcnt = VariableMtrrCount();
  ReleaseBootCacheOverrides(Image);

  UINT64 ValidBitsMask;
  UINT64 ValidAddressMask;
  PhysicalAddressMasks(&ValidBitsMask, &ValidAddressMask);
  UINTN MapCount = 1;
  // The map begins as one range of the default type over the whole address space, so addresses no
  // pair covers keep that type after the overlay.
  Work->Map[0] = {0, ValidBitsMask + 1,
                  static_cast<UINT32>(Image->defaultType & MTRR_DEF_TYPE_MASK)};
  DecodeVariableMtrrs(Image->variable, Vcnt, ValidBitsMask, ValidAddressMask, Work->Slots);
  OverlayVariableMtrrs(Work->Slots, Vcnt, Work->Map, MEMORY_MAP_CAPACITY, &MapCount);
  UINT64 Top = TopOfUpperUsableMemory();

  ZeroMem(&Work->Fresh, sizeof(Work->Fresh));
  Work->Fresh.defaultType = MTRR_TYPE_WB;
  EFI_STATUS Status = ProgramMemoryMap(&Work->Fresh, Top, Work->Map, MapCount);
  // A write-back default is tried first. If the pairs run out, everything is rebuilt from zero
  // with the captured default, as the first attempt may have left pairs behind.
  if (Status == EFI_OUT_OF_RESOURCES) {
    ZeroMem(&Work->Fresh, sizeof(Work->Fresh));
    Work->Fresh.defaultType = Image->defaultType;
    Status = ProgramMemoryMap(&Work->Fresh, Top, Work->Map, MapCount);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CopyMem(Image->variable, Work->Fresh.variable, sizeof(Image->variable));
  Image->defaultType = Work->Fresh.defaultType;
  LoadMtrrImage(Image);
  return EFI_SUCCESS;
}

VOID EFIAPI ReadyToBootCacheSetup(EFI_EVENT Event, VOID*) {
  MtrrImage Image;
  if (EFI_ERROR(RecomputeMtrrImage(&Image))) {
    return; // nothing loaded anywhere: a later signal tries again
  }
  EFI_MP_SERVICES_PROTOCOL* Mp = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&EFI_MP_SERVICES_PROTOCOL_GUID, nullptr,
                                     reinterpret_cast<VOID**>(&Mp))) &&
      Mp != nullptr) {
    // Read back after loading, so the other processors receive what the boot processor's registers
    // now hold.
    CaptureMtrrImage(&Image);
    // With no wait event and a timeout of 0 the call blocks until the processors finish, which
    // Image needs because it lives on this stack.
    Mp->StartupAllAPs(Mp, LoadMtrrImageProcedure, FALSE, nullptr, 0, &Image, nullptr);
  }
  gBS->CloseEvent(Event);
}
