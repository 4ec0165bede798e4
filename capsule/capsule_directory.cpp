// Reads a directory entry by entry into a growable pointer list and sorts it. Each entry is
// checked to hold its fixed fields and a NUL-terminated name inside what the Read returned.
#include "capsule/capsule_directory.h"

#include "capsule/dir_entry_sort.h"
#include "capsule/ucs2_text.h"
#include "common/helpers/pool.h"

static constexpr UINTN POINTER_LIST_START = 100;
static constexpr UINTN POINTER_LIST_GROWTH = 50;

struct POINTER_LIST {
  EFI_FILE_INFO** Entries;
  UINTN Used;
  UINTN Room;
};

// Appends Entry, growing the array by 50 when it is full; FALSE when it cannot grow.
static BOOLEAN PointerListAppend(POINTER_LIST* List, EFI_FILE_INFO* Entry) {
  if (List->Used == List->Room) {
    UINTN Room = List->Room + POINTER_LIST_GROWTH;
    // The array holds pointers, all of the size of VOID*.
    VOID* Grown = PoolReallocate(List->Room * sizeof(VOID*), Room * sizeof(VOID*), List->Entries);
    if (Grown == nullptr) {
      return FALSE;
    }
    List->Entries = static_cast<EFI_FILE_INFO**>(Grown);
    List->Room = Room;
  }
  List->Entries[List->Used++] = Entry;
  return TRUE;
}

// The next entry as a pool buffer and its size; none at the end of the directory or on an error.
static EFI_FILE_INFO* ReadEntry(EFI_FILE_PROTOCOL* Directory, UINTN* Size) {
  *Size = 0;
  EFI_STATUS Status = Directory->Read(Directory, Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL || *Size == 0) {
    return nullptr; // the end (size 0), or an error
  }
  VOID* Buffer = PoolAllocate(*Size);
  if (Buffer == nullptr) {
    return nullptr;
  }
  UINTN Asked = *Size;
  Status = Directory->Read(Directory, Size, Buffer);
  if (EFI_ERROR(Status) || *Size == 0 || *Size > Asked) {
    PoolFree(Buffer);
    return nullptr;
  }
  return static_cast<EFI_FILE_INFO*>(Buffer);
}

// TRUE when the entry read as Size bytes holds its fixed fields and a NUL-ended name.
static BOOLEAN EntryIsWhole(const EFI_FILE_INFO* Entry, UINTN Size) {
  if (Size < SIZE_OF_EFI_FILE_INFO + sizeof(CHAR16)) {
    return FALSE;
  }
  UINTN Room = (Size - SIZE_OF_EFI_FILE_INFO) / sizeof(CHAR16);
  UINTN Length = Ucs2LengthBounded(Entry->FileName, Room);
  return Length < Room && Length < CAPSULE_DIRECTORY_MAX_NAME;
}

static BOOLEAN EntryIsListed(const EFI_FILE_INFO* Entry) {
  if (Entry->FileName[0] == u'.' && Entry->FileName[1] == 0) {
    return FALSE;
  }
  return (Entry->Attribute & (EFI_FILE_HIDDEN | EFI_FILE_SYSTEM)) == 0;
}

EFI_FILE_INFO** ListCapsuleDirectory(EFI_FILE_PROTOCOL* Directory) {
  POINTER_LIST List = {
      static_cast<EFI_FILE_INFO**>(PoolAllocate(POINTER_LIST_START * sizeof(VOID*))), 0,
      POINTER_LIST_START};
  if (List.Entries == nullptr) {
    return nullptr;
  }
  while (List.Used < CAPSULE_DIRECTORY_MAX_ENTRIES) {
    UINTN Size;
    EFI_FILE_INFO* Entry = ReadEntry(Directory, &Size);
    if (Entry == nullptr) {
      break;
    }
    if (!EntryIsWhole(Entry, Size) || !EntryIsListed(Entry)) {
      PoolFree(Entry);
      continue;
    }
    if (!PointerListAppend(&List, Entry)) {
      PoolFree(Entry);
      break;
    }
  }
  // room for the none pointer that ends the list
  if (List.Used == List.Room) {
    if (!PointerListAppend(&List, nullptr)) {
      for (UINTN I = 0; I < List.Used; I++) {
        PoolFree(List.Entries[I]);
      }
      PoolFree(List.Entries);
      return nullptr;
    }
    List.Used--;
  }
  List.Entries[List.Used] = nullptr;
  SortDirEntries(List.Entries, List.Used);
  return List.Entries;
}

VOID FreeCapsuleDirectory(EFI_FILE_INFO** List) {
  if (List == nullptr) {
    return;
  }
  for (UINTN I = 0; List[I] != nullptr; I++) {
    PoolFree(List[I]);
  }
  PoolFree(List);
}
