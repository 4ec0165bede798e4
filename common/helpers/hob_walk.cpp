// Bounded walk over the HOB list.
#include "common/helpers/hob_walk.h"

#include "common/base/memory.h"

// The list's size: up to and including the end-of-list record, whose address the hand-off HOB
// holds. Without a hand-off HOB no bound is known and the walk relies on the records alone.
static UINTN HobListSize(const VOID* HobList) {
  BOUNDED_READER Handoff = MakeReader(HobList, sizeof(EFI_HOB_HANDOFF_INFO_TABLE));
  UINT16 Type = 0;
  UINT16 Length = 0;
  UINT64 EndOfList = 0;
  ReaderRead16(&Handoff, offsetof(EFI_HOB_GENERIC_HEADER, HobType), &Type);
  ReaderRead16(&Handoff, offsetof(EFI_HOB_GENERIC_HEADER, HobLength), &Length);
  if (Type != EFI_HOB_TYPE_HANDOFF || Length < sizeof(EFI_HOB_HANDOFF_INFO_TABLE)) {
    return HOB_LIST_UNBOUNDED_SIZE;
  }
  ReaderRead64(&Handoff, offsetof(EFI_HOB_HANDOFF_INFO_TABLE, EfiEndOfHobList), &EndOfList);
  UINT64 Start = reinterpret_cast<UINTN>(HobList);
  // A DXE core that copies the list may leave the original's end address here; an end outside
  // the list says nothing about it, so the records alone bound the walk.
  if (EndOfList < Start + Length || EndOfList - Start > HOB_LIST_UNBOUNDED_SIZE) {
    return HOB_LIST_UNBOUNDED_SIZE;
  }
  return static_cast<UINTN>(EndOfList - Start) + sizeof(EFI_HOB_GENERIC_HEADER);
}

VOID HobWalkStart(HOB_WALK* Walk, const VOID* HobList) {
  Walk->List = MakeReader(HobList, HobList != nullptr ? HobListSize(HobList) : 0);
  Walk->Offset = 0;
}

BOOLEAN HobWalkNext(HOB_WALK* Walk, HOB_RECORD* Record) {
  UINT16 Type;
  UINT16 Length;
  if (!ReaderRead16(&Walk->List, Walk->Offset + offsetof(EFI_HOB_GENERIC_HEADER, HobType), &Type) ||
      !ReaderRead16(&Walk->List, Walk->Offset + offsetof(EFI_HOB_GENERIC_HEADER, HobLength),
                    &Length) ||
      Type == EFI_HOB_TYPE_END_OF_HOB_LIST || Length < sizeof(EFI_HOB_GENERIC_HEADER) ||
      !ReaderSlice(&Walk->List, Walk->Offset, Length, &Record->Bytes)) {
    Walk->Offset = Walk->List.Size; // a walk that has ended stays ended
    return FALSE;
  }
  Record->Type = Type;
  Walk->Offset += Length;
  return TRUE;
}

BOOLEAN HobWalkNextGuid(HOB_WALK* Walk, const EFI_GUID* Name, HOB_RECORD* Record,
                        BOUNDED_READER* Data) {
  while (HobWalkNext(Walk, Record)) {
    EFI_GUID RecordName;
    if (Record->Type == EFI_HOB_TYPE_GUID_EXTENSION &&
        ReaderReadBytes(&Record->Bytes, offsetof(EFI_HOB_GUID_TYPE, Name), &RecordName,
                        sizeof(RecordName)) &&
        CompareGuid(&RecordName, Name)) {
      ReaderSlice(&Record->Bytes, sizeof(EFI_HOB_GUID_TYPE),
                  Record->Bytes.Size - sizeof(EFI_HOB_GUID_TYPE), Data);
      return TRUE;
    }
  }
  return FALSE;
}
