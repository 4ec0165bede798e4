// The adapter information protocol on a handle, and whether an adapter offers a type.
#pragma once

#include "common/firmware_services/protocols/adapter_information.h"

// The protocol on Handle, or none.
EFI_ADAPTER_INFORMATION_PROTOCOL* OpenAdapter(EFI_HANDLE Handle);

// TRUE when the adapter lists Type among its supported types; the list is freed. *Status (when
// given) receives the status of GetSupportedTypes.
BOOLEAN AdapterSupports(EFI_ADAPTER_INFORMATION_PROTOCOL* Adapter, const EFI_GUID* Type,
                        EFI_STATUS* Status);
