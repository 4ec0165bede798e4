// GUIDs the device code's tests need, parsed from their documented registry text.
#pragma once

#include "tests/support/documented_guids.h"

namespace documented {

// Turns registry text into EFI_GUID constants while the program starts, before main runs the
// tests; text that Guid cannot parse aborts the whole test program. Being inline, each constant is
// one object shared by the sources that include it.
inline const EFI_GUID PlatformFviSetupData = Guid("F375CC65-6065-48F3-8370-6C6533741D3F");
inline const EFI_GUID UndiDriverFile = Guid("C358B1F8-8A88-40B6-89BB-28ECD6EDDB24");
inline const EFI_GUID PxeBaseCode = Guid("03C4E603-AC28-11D3-9A2D-0090273FC14D");
// The telemetry header holds this same value as SmbiosProtocol; the two names let both headers be
// included together, and a change here belongs there too.
inline const EFI_GUID Smbios = Guid("03583FF6-CB36-4940-947E-B9B39F4AFAF7");
inline const EFI_GUID CacheInfoHob = Guid("D805B74E-1460-4755-BB36-1E8C8AD678D7");
inline const EFI_GUID ProcessorInfoHob = Guid("E6D73D92-FF56-4146-AFAC-1C18817D6871");
inline const EFI_GUID PchSetupVariable = Guid("4570B7F1-ADE8-4943-8DC3-406472842384");
inline const EFI_GUID FirmwareMailbox = Guid("3C7BC880-41F8-4869-AEFC-870A3ED28299");
inline const EFI_GUID SensorHubSkipHob = Guid("247323AF-C8F1-4B8C-9087-AA4BA7B76D6A");
inline const EFI_GUID SensorHubSkipProtocol = Guid("8D9B3387-73DB-456F-889D-6FFE90826409");
inline const EFI_GUID Tcg2 = Guid("607F766C-7455-42BE-930B-E4D76DB2720F");
inline const EFI_GUID Tcg = Guid("F541796D-A62E-4954-A775-9584F61B9CDD");
inline const EFI_GUID PlatformNvsArea = Guid("C77AE556-40A3-41C0-ACE6-71438C60F871");
inline const EFI_GUID S3SaveState = Guid("E857CAF6-C046-45DC-BE3F-EE0765FBA887");

} // namespace documented
