// The board's firmware-update progress display. Its members take no interface pointer, so the
// display of the boot running on this thread answers them; every call is recorded.
#pragma once

#include "common/firmware_services/protocols/progress_display.h"
#include "platform/protocols/firmware_management/fmp_settings.h"
#include "platform/protocols/protocol_environment.h"

namespace emu {

class ProgressDisplay {
public:
  ProgressDisplay(ProtocolEnvironment Environment, FmpObservations& Seen);
  ~ProgressDisplay();
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  PROGRESS_DISPLAY_PROTOCOL* Interface() { return &mProtocol; }

private:
  static EFI_STATUS EFIAPI ShowMessageBox(const CHAR16* Title, const CHAR16* Message, UINT8 Kind,
                                          UINT8* Selection);
  static EFI_STATUS EFIAPI ShowProgressBox(UINT8 State, const CHAR16* Title, const CHAR16* Message,
                                           VOID* Unused, UINTN Percent, UINTN* Word1, UINTN* Word2);

  ProtocolEnvironment mEnvironment;
  FmpObservations& mSeen;
  PROGRESS_DISPLAY_PROTOCOL mProtocol{};
};

} // namespace emu
