// The layout of a firmware-management capsule, checked whole before any of it is used: the
// offset list, every item, and every payload's header, image and vendor code must lie inside
// the capsule. Items are found at their offsets from the body's start.
#pragma once

#include "common/base/bounded_reader.h"
#include "common/firmware_services/layouts/capsule.h"

struct FMP_CAPSULE {
  BOUNDED_READER Body; // BodySize bytes from HeaderSize on
  UINT16 DriverCount;
  UINT16 PayloadCount;
};

// One payload item's header, as far as its Version defines it.
struct FMP_PAYLOAD {
  UINT32 Version;
  EFI_GUID UpdateImageTypeId;
  UINT8 UpdateImageIndex;
  UINT32 UpdateImageSize;
  UINT32 UpdateVendorCodeSize;
  UINT64 UpdateHardwareInstance; // 0 before version 2
  UINT32 HeaderSize;             // 32, 40 or 48; 0 for a Version this driver does not know
};

// Checks a capsule of Size bytes (CapsuleImageSize already inside what the caller holds) and
// opens its body; FALSE for a capsule to drop.
BOOLEAN FmpCapsuleOpen(const EFI_CAPSULE_HEADER* Capsule, UINTN Size, FMP_CAPSULE* Fmp);
// Item Index (drivers first, then payloads) of a capsule that FmpCapsuleOpen accepted.
BOOLEAN FmpCapsuleItem(const FMP_CAPSULE* Fmp, UINTN Index, BOUNDED_READER* Item);
// Reads a payload item's header; FALSE when the item is shorter than the fields every version
// has, or a known version's header, image and vendor code do not fit in the item.
BOOLEAN FmpPayloadRead(const BOUNDED_READER* Item, FMP_PAYLOAD* Payload);
