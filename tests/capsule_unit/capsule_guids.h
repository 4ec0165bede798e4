// GUIDs the capsule driver's documentation gives, parsed from their registry text so that a
// wrong byte in the driver's own definitions shows.
#pragma once

#include "tests/support/documented_guids.h"

namespace documented {

inline const EFI_GUID FmpCapsule = Guid("6DCBD5ED-E82D-4C44-BDA1-7194199AD92A");
inline const EFI_GUID CapsuleReport = Guid("39B68C46-F7FB-441B-B6EC-16B0F69821F3");
inline const EFI_GUID GlobalVariable = Guid("8BE4DF61-93CA-11D2-AA0D-00E098032B8C");
inline const EFI_GUID FlashUpdateVariable = Guid("A4EA2F68-5778-40AA-B1D7-600E6E16B3CC");
inline const EFI_GUID FlashImage1 = Guid("4A3CA68B-7723-48FB-803D-578CC1FEC44D");
inline const EFI_GUID FlashImage2 = Guid("76F996FD-5836-5461-A0F2-34304B62238D");
// the configuration table of the platform's capsule handlers (docs/capsule-driver.md)
inline const EFI_GUID CapsuleHandlerList = Guid("463B7BEE-4EB0-41CC-BE7B-20E8427EE51E");
inline const EFI_GUID Wrapper1 = Guid("76F996FD-5836-5461-A0F2-34304B62238D");
inline const EFI_GUID Wrapper2 = Guid("69585D92-B50A-4AD7-B265-2EB1AE066574");
inline const EFI_GUID Wrapper3 = Guid("4E88068B-41B2-4E05-893C-DB0B43F7D348");
inline const EFI_GUID Wrapper4 = Guid("0EAB05C1-766A-4805-A039-3081DE0210C7");
inline const EFI_GUID Wrapper5 = Guid("EED54281-1C11-4358-BF5A-F64995FBF11B");

} // namespace documented
