// Firmware-management capsule layout checks. Every read goes through the bounded reader; the
// checks use 64-bit sums, which cannot overflow with 32-bit sizes.
#include "capsule/fmp_capsule.h"

// Narrows a capsule to its body, proves the offset list, then reads each payload through the same
// two calls that callers repeat later, FmpCapsuleItem and FmpPayloadRead. An item has no stored
// length: it ends where the next one starts, or at the end of the body. Driver items are only
// bounded here; their contents are not looked at.
static constexpr UINTN ITEM_OFFSET_LIST = sizeof(EFI_FIRMWARE_MANAGEMENT_CAPSULE_HEADER);

static UINT32 PayloadHeaderSize(UINT32 Version) {
  switch (Version) {
  case 1:
    return EFI_FMP_CAPSULE_IMAGE_HEADER_V1_SIZE;
  case 2:
    return EFI_FMP_CAPSULE_IMAGE_HEADER_V2_SIZE;
  case 3:
    return EFI_FMP_CAPSULE_IMAGE_HEADER_V3_SIZE;
  default:
    return 0;
  }
}

BOOLEAN FmpPayloadRead(const BOUNDED_READER* Item, FMP_PAYLOAD* Payload) {
  using HEADER = EFI_FIRMWARE_MANAGEMENT_CAPSULE_IMAGE_HEADER;
  *Payload = {};
  // The version 1 header is the shortest, so this one check covers the five reads below, whose
  // results are not tested.
  if (!ReaderHas(Item, 0, EFI_FMP_CAPSULE_IMAGE_HEADER_V1_SIZE)) {
    return FALSE;
  }
  ReaderRead32(Item, offsetof(HEADER, Version), &Payload->Version);
  ReaderReadBytes(Item, offsetof(HEADER, UpdateImageTypeId), &Payload->UpdateImageTypeId,
                  sizeof(EFI_GUID));
  ReaderRead8(Item, offsetof(HEADER, UpdateImageIndex), &Payload->UpdateImageIndex);
  ReaderRead32(Item, offsetof(HEADER, UpdateImageSize), &Payload->UpdateImageSize);
  ReaderRead32(Item, offsetof(HEADER, UpdateVendorCodeSize), &Payload->UpdateVendorCodeSize);
  Payload->HeaderSize = PayloadHeaderSize(Payload->Version);
  if (Payload->HeaderSize == 0) {
    return TRUE; // not delivered; the common fields still name it in its record
  }
  // Version 1 has no such field and keeps the 0 set above, which FindFmpInstance takes as no
  // restriction. From version 2 on the field lies past the bytes checked so far, so this read can
  // fail.
  if (Payload->Version >= 2 && !ReaderRead64(Item, offsetof(HEADER, UpdateHardwareInstance),
                                             &Payload->UpdateHardwareInstance)) {
    return FALSE;
  }
  // The cast widens the whole sum. With a 40-byte header, an image of 0xFFFFFFF0 and vendor code
  // of 0x20, 32 bits would wrap to 0x38 and pass; here it is 0x100000038.
  UINT64 Needed = static_cast<UINT64>(Payload->HeaderSize) + Payload->UpdateImageSize +
                  Payload->UpdateVendorCodeSize;
  return Needed <= Item->Size;
}

static BOOLEAN ItemOffset(const FMP_CAPSULE* Fmp, UINTN Index, UINT64* Offset) {
  return ReaderRead64(&Fmp->Body, ITEM_OFFSET_LIST + 8 * Index, Offset);
}

BOOLEAN FmpCapsuleItem(const FMP_CAPSULE* Fmp, UINTN Index, BOUNDED_READER* Item) {
  UINTN Count = static_cast<UINTN>(Fmp->DriverCount) + Fmp->PayloadCount;
  UINT64 Start;
  UINT64 End = Fmp->Body.Size;
  // For the last item End stays at the body size. With offsets 40 and 100 in a body of 250 bytes,
  // the items are 60 and 150 bytes long. Start > End is refused before the subtraction below could
  // wrap.
  if (Index >= Count || !ItemOffset(Fmp, Index, &Start) ||
      (Index + 1 < Count && !ItemOffset(Fmp, Index + 1, &End)) || Start > End) {
    return FALSE;
  }
  return ReaderSlice(&Fmp->Body, static_cast<UINTN>(Start), static_cast<UINTN>(End - Start), Item);
}

BOOLEAN FmpCapsuleOpen(const EFI_CAPSULE_HEADER* Capsule, UINTN Size, FMP_CAPSULE* Fmp) {
  BOUNDED_READER Whole = MakeReader(Capsule, Size);
  UINT32 HeaderSize;
  UINT32 ImageSize;
  // The order matters: both sizes are read before they are compared, and HeaderSize > ImageSize is
  // ruled out before the difference becomes the body's length.
  if (!ReaderRead32(&Whole, offsetof(EFI_CAPSULE_HEADER, HeaderSize), &HeaderSize) ||
      !ReaderRead32(&Whole, offsetof(EFI_CAPSULE_HEADER, CapsuleImageSize), &ImageSize) ||
      HeaderSize < sizeof(EFI_CAPSULE_HEADER) || ImageSize > Size || HeaderSize > ImageSize ||
      !ReaderSlice(&Whole, HeaderSize, ImageSize - HeaderSize, &Fmp->Body)) {
    return FALSE;
  }
  using BODY = EFI_FIRMWARE_MANAGEMENT_CAPSULE_HEADER;
  if (!ReaderRead16(&Fmp->Body, offsetof(BODY, EmbeddedDriverCount), &Fmp->DriverCount) ||
      !ReaderRead16(&Fmp->Body, offsetof(BODY, PayloadItemCount), &Fmp->PayloadCount)) {
    return FALSE;
  }
  UINTN Count = static_cast<UINTN>(Fmp->DriverCount) + Fmp->PayloadCount;
  UINT64 ListEnd = ITEM_OFFSET_LIST + 8 * static_cast<UINT64>(Count);
  if (Count == 0 || ListEnd > Fmp->Body.Size) {
    return FALSE;
  }
  // offsets rise strictly from the end of the list; the last item starts inside the body
  UINT64 Previous = 0;
  for (UINTN I = 0; I < Count; I++) {
    UINT64 Offset;
    // Cannot fail, since ListEnd was found to lie inside the body.
    ItemOffset(Fmp, I, &Offset);
    // A strict rise also means that no item is empty or overlaps another.
    if ((I == 0 && Offset < ListEnd) || (I > 0 && Offset <= Previous) || Offset >= Fmp->Body.Size) {
      return FALSE;
    }
    Previous = Offset;
  }
  // A payload of unknown version passes, so it does not cause the other payloads to be dropped.
  for (UINTN K = 0; K < Fmp->PayloadCount; K++) {
    BOUNDED_READER Item;
    FMP_PAYLOAD Payload;
    if (!FmpCapsuleItem(Fmp, Fmp->DriverCount + K, &Item) || !FmpPayloadRead(&Item, &Payload)) {
      return FALSE;
    }
  }
  return TRUE;
}
