// Disk capsules: gate and directory scan.
#include "capsule/disk_capsules.h"

VOID ProcessDiskCapsules() {}
