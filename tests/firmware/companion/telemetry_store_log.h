// The hardware-error-record store driver's log, read from the configuration table: what calls
// met inside ExitBootServices, and which image made them.
#pragma once

#include "tests/firmware/drivers/HwErrRecStoreDxe/store_log.h"

// The store's log, or none when HwErrRecStoreDxe is not loaded. Reports the check.
STORE_LOG* FindStoreLog();

// Prints every call listed inside and after ExitBootServices, naming BoardInitDxe's calls by
// the image range given, and checks what the board driver's handler did there: the progress
// code seen once after the event group, only GetVariable and SetVariable called, both stores
// successful, no boot service, no allocation, the handler unregistered.
VOID CheckExitBootServicesLog(const STORE_LOG* Log, UINT64 BoardBase, UINT64 BoardSize);
