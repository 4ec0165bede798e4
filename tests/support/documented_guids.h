// The GUIDs the board's documentation gives, parsed here from their registry text, so that a test
// never takes an expected value from the code's own definition: a wrong byte there shows.
#pragma once

#include <cstdlib>

#include "platform/text/efi_text.h"

namespace documented {

inline EFI_GUID Guid(const char* Text) {
  EFI_GUID Value{};
  if (!emu::ParseGuid(Text, &Value)) {
    std::abort();
  }
  return Value;
}

inline const EFI_GUID TscFrequencyHob = Guid("3FCA54F6-E1A2-4B20-BE76-926B4B48BFAA");
inline const EFI_GUID SmbiosRecordHob = Guid("798E722E-15B2-4E13-8AE9-6BA30FF7F167");
inline const EFI_GUID FviRecordHob = Guid("947C974A-C5AA-48A2-A477-1A4C9F52E782");
inline const EFI_GUID SetupRewriteHob = Guid("74A81EAA-033C-4783-BE2B-848574A697B7");
inline const EFI_GUID SetupVariable = Guid("EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9");
inline const EFI_GUID SaSetupVariable = Guid("72C5E28C-7783-43A1-8767-FAD73FCCAFA4");
inline const EFI_GUID DriversConnected = Guid("DBC9FD21-FAD8-45B0-9E78-27158867CC93");
inline const EFI_GUID GopVersion = Guid("651B7EBD-CE13-41D0-82E5-A063ABBE9BB6");
// The sample firmware-management driver (tests/firmware/drivers/FmpSampleDxe/README.md).
inline const EFI_GUID FmpSampleImageType = Guid("6348FC30-1FC2-442F-A3C8-0DE0EC490ED0");
inline const EFI_GUID FmpSampleRecordVariable = Guid("0777ED6C-19FE-4E0B-8F0A-2893BA0A67CF");
inline const EFI_GUID LoadedImageProtocol = Guid("5B1B31A1-9562-11D2-8E3F-00A0C969723B");

} // namespace documented
