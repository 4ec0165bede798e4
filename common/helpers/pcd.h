// The PCD protocol, located once and kept.
#pragma once

#include "common/firmware_services/protocols/pcd.h"

extern PCD_PROTOCOL* mPcd;

// The PCD protocol interface, or none while it is not installed.
PCD_PROTOCOL* CachedPcdProtocol();
