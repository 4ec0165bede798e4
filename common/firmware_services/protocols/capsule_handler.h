// A capsule handler: the protocol installed under a non-firmware-management capsule's own GUID,
// which the platform declares as one in its capsule-handler list. Only its first member is
// called, with the capsule and its size.
#pragma once

#include "common/firmware_services/layouts/capsule.h"

typedef EFI_STATUS(EFIAPI* CAPSULE_HANDLER_PROCESS)(VOID* This, const EFI_CAPSULE_HEADER* Capsule,
                                                    UINT32 CapsuleSize);
struct CAPSULE_HANDLER_PROTOCOL {
  CAPSULE_HANDLER_PROCESS ProcessCapsule;
};

// The platform's list of capsule handlers, in the configuration table under
// gCapsuleHandlerListGuid: this header, then Count capsule GUIDs of 16 bytes each. Only a
// protocol under a GUID of the list is called; any other protocol may hold data where a handler
// would hold its function.
struct CAPSULE_HANDLER_LIST_HEADER {
  UINT32 Count;
  UINT32 Reserved;
};
static_assert(sizeof(CAPSULE_HANDLER_LIST_HEADER) == 8);
// A list claiming more handlers than this is taken as damaged: no handler is declared.
inline constexpr UINT32 CAPSULE_HANDLER_LIST_MAX = 64;
