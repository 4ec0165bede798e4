// The two platform FVI entries that "PlatformFviSetupDataVar" carries. The variable is outside
// data: it is read into a zeroed buffer of its size, so a shorter one reads as zeros and a
// larger one fails the read.
#include "board/smbios/platform_fvi_setup_data.h"

#include "board/smbios/lan_phy.h"
#include "board/smbios/platform_fvi_entries.h"
#include "common/firmware_services/board_guids.h"
#include "common/firmware_services/services.h"

static constexpr UINT32 PLATFORM_FVI_SETUP_DATA_ATTRIBUTES = 0x3; // non-volatile, boot service

static EFI_STATUS ReadSetupData(PLATFORM_FVI_SETUP_DATA* Data) {
  *Data = {};
  UINTN Size = sizeof(*Data);
  return gRT->GetVariable(PLATFORM_FVI_SETUP_DATA_NAME, &gPlatformFviSetupDataGuid, nullptr, &Size,
                          Data);
}

VOID InitLanPhyFviEntry() {
  PLATFORM_FVI_SETUP_DATA Data;
  EFI_STATUS Status = ReadSetupData(&Data);
  UINT16 PhyVersion = 0;
  if (!EFI_ERROR(Status)) {
    PhyVersion = Data.LanPhyVersion;
  } else if (Status == EFI_NOT_FOUND) {
    UINT16 PhyId = 0;
    if (!EFI_ERROR(ReadLanPhyVersion(&PhyId))) {
      PhyVersion = PhyId;
    }
    Data = {};
    Data.LanPhyVersion = static_cast<UINT8>(PhyVersion);
    gRT->SetVariable(PLATFORM_FVI_SETUP_DATA_NAME, &gPlatformFviSetupDataGuid,
                     PLATFORM_FVI_SETUP_DATA_ATTRIBUTES, sizeof(Data), &Data);
  }
  SetPlatformFviVersion(PLATFORM_FVI_LAN_PHY, 0, 0, 0, PhyVersion);
}

VOID LoadIccOverclockingFviEntry() {
  PLATFORM_FVI_SETUP_DATA Data;
  if (EFI_ERROR(ReadSetupData(&Data)) || Data.IccMajor == 0) {
    SetPlatformFviVersion(PLATFORM_FVI_ICC_OVERCLOCKING, 0, 0, 0, 0);
    return;
  }
  SetPlatformFviVersion(PLATFORM_FVI_ICC_OVERCLOCKING, static_cast<UINT8>(Data.IccMajor),
                        static_cast<UINT8>(Data.IccMinor), static_cast<UINT8>(Data.IccRevision),
                        Data.IccBuild);
}
