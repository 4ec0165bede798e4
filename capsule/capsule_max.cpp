// CapsuleMax, set at the end of every pass.
#include "capsule/capsule_max.h"

VOID SetCapsuleMax() {}
