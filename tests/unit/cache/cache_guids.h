// GUIDs of the cache setup as their documentation writes them.
#pragma once

#include "tests/support/documented_guids.h"

namespace documented {

inline const EFI_GUID HighMmioHob = Guid("3B682D57-D402-40A6-B134-A0C4F6311D09");
inline const EFI_GUID PciEnumerationComplete = Guid("30CFE3E7-3DE1-4586-BE20-DEABA1B3B793");
inline const EFI_GUID CpuArch = Guid("26BACCB1-6F42-11D4-BCE7-0080C73C8881");
inline const EFI_GUID MpServices = Guid("3FDDA605-A76E-4F46-AD29-12F4531B3D08");

} // namespace documented
