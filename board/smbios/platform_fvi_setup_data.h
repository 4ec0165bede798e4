// "PlatformFviSetupDataVar": the LAN PHY and ICC overclocking versions carried across boots.
#pragma once

#include "common/firmware_services/efi_types.h"

inline constexpr CHAR16 PLATFORM_FVI_SETUP_DATA_NAME[] = u"PlatformFviSetupDataVar";

#pragma pack(push, 1)
struct PLATFORM_FVI_SETUP_DATA {
  UINT8 LanPhyVersion; // low byte of the PHY identifier; 0 = none stored
  UINT16 IccMajor;     // the ICC fields are written by another firmware component
  UINT16 IccMinor;
  UINT16 IccRevision;
  UINT16 IccBuild;
};
#pragma pack(pop)
static_assert(sizeof(PLATFORM_FVI_SETUP_DATA) == 9);
static_assert(offsetof(PLATFORM_FVI_SETUP_DATA, IccBuild) == 7);

// "Lan Phy Version": the stored low byte, or, when the variable is missing, the PHY read now,
// and the variable created with its low byte.
VOID InitLanPhyFviEntry();
// "ICC Overclocking Version" from the variable, or 0.0.0.0.
VOID LoadIccOverclockingFviEntry();
