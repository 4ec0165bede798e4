// Memory type update of an MTRR image: the request is checked, the map the image describes is
// rebuilt, changed and recalculated, and only a complete result is written back.
#include "board/cache/image_memory_type.h"

#include "board/cache/mtrr_block.h"
#include "board/cache/mtrr_calculate.h"
#include "board/cache/range_list.h"
#include "common/base/memory.h"
#include "common/hardware/mtrr_msrs.h"

namespace {

constexpr UINTN MAP_CAPACITY = 66;
constexpr UINTN SCRATCH_SIZE = 0x4000;

// The working state of one call. It is too large for a firmware stack frame, so it lives here:
// the call runs only on the boot processor, from the ready-to-boot callback at TPL_CALLBACK, and
// never re-enters itself, so one call at a time owns it; application processors never reach it.
struct ImageUpdateWork {
  TypedRange Map[MAP_CAPACITY];
  TypedRange Slots[MTRR_VARIABLE_MAX];
  TypedRange Settings[MTRR_VARIABLE_MAX + 1];
  BOOLEAN Changed[MTRR_VARIABLE_MAX];
  UINT64 ClearMask[MTRR_FIXED_COUNT];
  UINT64 SetValue[MTRR_FIXED_COUNT];
  alignas(8) UINT8 Scratch[SCRATCH_SIZE];
};
ImageUpdateWork mImageUpdateWork;

// The fixed-range bytes of [Base, Base + Length) below 1 MiB, gathered as clear masks and values.
EFI_STATUS GatherFixedBytes(ImageUpdateWork* Work, UINT64 Base, UINT64 Length, UINT32 Type) {
  UINT64 B = Base;
  UINT64 R = Length;
  UINTN K = 0;
  BOOLEAN First = TRUE;
  while (R != 0 && B < MTRR_FIXED_LIMIT) {
    UINTN Next = First ? 0 : K + 1;
    while (Next < MTRR_FIXED_COUNT &&
           !(B >= FixedMtrrTable[Next].first &&
             B < FixedMtrrTable[Next].first + 8ULL * FixedMtrrTable[Next].unit)) {
      ++Next;
    }
    if (Next == MTRR_FIXED_COUNT) {
      return EFI_UNSUPPORTED;
    }
    K = Next;
    First = FALSE;
    const FixedMtrr& Entry = FixedMtrrTable[K];
    if ((B - Entry.first) % Entry.unit != 0) {
      return EFI_UNSUPPORTED;
    }
    UINT64 J = (B - Entry.first) / Entry.unit;
    UINT64 Room = (8 - J) * Entry.unit;
    UINT64 Bytes;
    UINT64 Take;
    if (R >= Room) {
      Bytes = 8 - J;
      Take = Room;
    } else {
      if (R % Entry.unit != 0) {
        return EFI_UNSUPPORTED;
      }
      Bytes = R / Entry.unit;
      Take = R;
    }
    for (UINT64 Byte = J; Byte < J + Bytes; ++Byte) {
      Work->ClearMask[K] |= 0xFFULL << (8 * Byte);
      Work->SetValue[K] = (Work->SetValue[K] & ~(0xFFULL << (8 * Byte))) |
                          (static_cast<UINT64>(Type) << (8 * Byte));
    }
    B += Take;
    R -= Take;
  }
  return EFI_SUCCESS;
}

// Recalculates the pairs for the variable part; Changed marks the slots to write back.
EFI_STATUS RecalculatePairs(ImageUpdateWork* Work, const MtrrImage* Image, UINT32 Vcnt,
                            UINT32 Width, UINT64 ValidBitsMask, UINT64 ValidAddressMask,
                            UINT64 Base, UINT64 Length, UINT32 Type) {
  DecodeVariableMtrrs(Image->variable, Vcnt, ValidBitsMask, ValidAddressMask, Work->Slots);
  UINT32 DefaultType = static_cast<UINT32>(Image->defaultType & MTRR_DEF_TYPE_MASK);
  UINTN MapCount = 1;
  Work->Map[0] = {0, ValidBitsMask + 1, DefaultType};
  OverlayVariableMtrrs(Work->Slots, Vcnt, Work->Map, MAP_CAPACITY, &MapCount);
  SetRangeType(Work->Map, MAP_CAPACITY, &MapCount, 0, MTRR_FIXED_LIMIT, MTRR_TYPE_UC);
  if (Base < MTRR_FIXED_LIMIT) {
    Length -= MTRR_FIXED_LIMIT - Base;
    Base = MTRR_FIXED_LIMIT;
  }
  EFI_STATUS Status = SetRangeType(Work->Map, MAP_CAPACITY, &MapCount, Base, Length, Type);
  if (Status == EFI_ALREADY_STARTED) {
    return EFI_SUCCESS;
  }
  if (Status == EFI_OUT_OF_RESOURCES) {
    return Status;
  }
  UINTN ScratchSize = SCRATCH_SIZE;
  UINTN SettingCount = 0;
  Status =
      CalculateVariableMtrrs(DefaultType, 1ULL << (Width - 1), Work->Map, MapCount, Work->Scratch,
                             &ScratchSize, Work->Settings, Vcnt + 1, &SettingCount);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < SettingCount; ++Index) {
    if (Work->Settings[Index].base == 0 && Work->Settings[Index].length == MTRR_FIXED_LIMIT) {
      CopyMem(&Work->Settings[Index], &Work->Settings[Index + 1],
              (SettingCount - Index - 1) * sizeof(TypedRange));
      --SettingCount;
      break;
    }
  }
  if (SettingCount > Vcnt) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Slots whose pair is calculated again stay as they are; the others are emptied.
  for (UINT32 Slot = 0; Slot < Vcnt; ++Slot) {
    Work->Changed[Slot] = FALSE;
    TypedRange& Current = Work->Slots[Slot];
    if (Current.length == 0) {
      continue;
    }
    UINTN Match = 0;
    while (Match < SettingCount && !(Work->Settings[Match].base == Current.base &&
                                     Work->Settings[Match].length == Current.length &&
                                     Work->Settings[Match].type == Current.type)) {
      ++Match;
    }
    if (Match == SettingCount) {
      Current.length = 0;
      Work->Changed[Slot] = TRUE;
    } else {
      Work->Settings[Match].length = 0; // already in place
    }
  }
  // The new settings fill the empty slots from the lowest index.
  UINT32 Cursor = 0;
  for (UINTN Index = 0; Index < SettingCount; ++Index) {
    if (Work->Settings[Index].length == 0) {
      continue;
    }
    while (Cursor < Vcnt && Work->Slots[Cursor].length != 0) {
      ++Cursor;
    }
    if (Cursor == Vcnt) {
      return EFI_OUT_OF_RESOURCES;
    }
    Work->Slots[Cursor] = Work->Settings[Index];
    Work->Changed[Cursor] = TRUE;
  }
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS SetImageMemoryType(MtrrImage* Image, UINT64 Base, UINT64 Length, UINT32 Type) {
  ImageUpdateWork* Work = &mImageUpdateWork;
  UINT64 ValidBitsMask;
  UINT64 ValidAddressMask;
  PhysicalAddressMasks(&ValidBitsMask, &ValidAddressMask);
  ZeroMem(Work->Changed, sizeof(Work->Changed));
  ZeroMem(Work->ClearMask, sizeof(Work->ClearMask));
  ZeroMem(Work->SetValue, sizeof(Work->SetValue));
  if (!ProcessorHasMtrrs()) {
    return EFI_UNSUPPORTED;
  }
  if (Length == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Base & ~ValidAddressMask) != 0) {
    return EFI_UNSUPPORTED;
  }
  UINT64 End = Base + Length;
  if (End < Base || ((End & ~ValidAddressMask) != 0 && End != ValidBitsMask + 1)) {
    return EFI_UNSUPPORTED;
  }
  if (!IsMtrrMemoryType(Type)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Width = static_cast<UINT32>(HighestSetBit(ValidBitsMask) + 1);
  UINT32 Vcnt = 0;
  if (End > MTRR_FIXED_LIMIT) {
    Vcnt = VariableMtrrCount();
    EFI_STATUS Status = RecalculatePairs(Work, Image, Vcnt, Width, ValidBitsMask, ValidAddressMask,
                                         Base, Length, Type);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  if (Base < MTRR_FIXED_LIMIT) {
    EFI_STATUS Status = GatherFixedBytes(Work, Base, Length, Type);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  for (UINTN K = 0; K < MTRR_FIXED_COUNT; ++K) {
    if (Work->ClearMask[K] != 0) {
      Image->fixed[K] = (Image->fixed[K] & ~Work->ClearMask[K]) | Work->SetValue[K];
    }
  }
  for (UINT32 Slot = 0; Slot < Vcnt; ++Slot) {
    if (!Work->Changed[Slot]) {
      continue;
    }
    const TypedRange& Setting = Work->Slots[Slot];
    if (Setting.length != 0) {
      Image->variable[Slot].base = (Setting.base & ValidAddressMask) | Setting.type;
      Image->variable[Slot].mask = (~(Setting.length - 1) & ValidAddressMask) | MTRR_PHYSMASK_VALID;
    } else {
      Image->variable[Slot] = {0, 0};
    }
  }
  Image->defaultType |= MTRR_DEF_TYPE_E | MTRR_DEF_TYPE_FE;
  return EFI_SUCCESS;
}
