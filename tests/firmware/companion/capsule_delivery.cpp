// Stock firmware has no progress display: the companion installs one that prints every call on
// the console, installs DriversConnectedProtocol and expects never to get control back.
#include "tests/firmware/companion/capsule_delivery.h"

#include "common/firmware_services/protocols/progress_display.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/companion/boot_events.h"
#include "tests/firmware/companion/capsule_volume.h"
#include "tests/firmware/companion/console_line.h"

namespace {

// Puts a console-printing progress display in place and then triggers the capsule pass.
// CompanionCapsuleDeliver installs the display first, because the pass runs from within the
// installation of DriversConnectedProtocol and is expected to reset the machine there. Until then
// the capsule driver calls back into ShowProgressBox and ShowMessageBox, and each call becomes a
// console line. The opening of a box also prints the state of the backup file on the companion's
// volume.
EFI_STATUS EFIAPI ShowMessageBox(const CHAR16* Title, const CHAR16* Message, UINT8 Kind,
                                 UINT8* Selection) {
  CONSOLE_LINE Line;
  LineStart(&Line);
  LineAscii(&Line, "progress display: message box ");
  LineDecimal(&Line, Kind);
  LineAscii(&Line, " '");
  LineUcs2(&Line, Title != nullptr ? Title : u"", 80);
  LineAscii(&Line, "' '");
  LineUcs2(&Line, Message != nullptr ? Message : u"", 200);
  LineAscii(&Line, "'");
  LinePrint(&Line);
  if (Selection != nullptr) {
    *Selection = 0;
  }
  return EFI_SUCCESS;
}

// Whether the capsule driver saved CapUptBkTemp before this SetImage, and how large it is.
VOID ShowBackupFile() {
  CONSOLE_LINE Line;
  LineStart(&Line);
  LineAscii(&Line, "progress display: ");
  EFI_FILE_PROTOCOL* Root = nullptr;
  EFI_FILE_PROTOCOL* Backup = nullptr;
  EFI_STATUS Status = OpenCompanionRoot(&Root);
  if (!EFI_ERROR(Status)) {
    // Each step runs only if the one before succeeded, so the status printed belongs to the first
    // failure. The root can be closed at once, since an open file does not depend on it.
    Status = Root->Open(Root, &Backup, u"CapUptBkTemp", EFI_FILE_MODE_READ, 0);
    Root->Close(Root);
  }
  // The file name follows the fixed part of the information: 12 characters and a terminator take
  // 26 of the 64 extra bytes. The alignment suits the 64-bit fields read through the cast.
  alignas(8) UINT8 Info[SIZE_OF_EFI_FILE_INFO + 64];
  UINTN InfoSize = sizeof(Info);
  if (!EFI_ERROR(Status)) {
    Status = Backup->GetInfo(Backup, &EFI_FILE_INFO_ID, &InfoSize, Info);
    Backup->Close(Backup);
  }
  if (EFI_ERROR(Status)) {
    LineAscii(&Line, "no CapUptBkTemp, status ");
    LineHex(&Line, Status, 1);
  } else {
    LineAscii(&Line, "CapUptBkTemp holds ");
    LineDecimal(&Line, reinterpret_cast<const EFI_FILE_INFO*>(Info)->FileSize);
    LineAscii(&Line, " bytes");
  }
  LinePrint(&Line);
}

EFI_STATUS EFIAPI ShowProgressBox(UINT8 State, const CHAR16* Title, const CHAR16* Message,
                                  VOID* Unused, UINTN Percent, UINTN* Word1, UINTN* Word2) {
  (VOID) Message;
  (VOID) Unused;
  CONSOLE_LINE Line;
  LineStart(&Line);
  LineAscii(&Line, "progress display: box state ");
  LineDecimal(&Line, State);
  LineAscii(&Line, " '");
  LineUcs2(&Line, Title != nullptr ? Title : u"", 80);
  LineAscii(&Line, "' ");
  LineDecimal(&Line, Percent);
  LineAscii(&Line, "%");
  LinePrint(&Line);
  // The box opens before the image is handed over, so this shows the backup as it stands ahead of
  // the update.
  if (State == PROGRESS_BOX_OPEN) {
    ShowBackupFile();
  }
  // The words are the display's own: it counts its calls in the first.
  if (Word1 != nullptr && Word2 != nullptr) {
    *Word1 += 1;
  }
  return EFI_SUCCESS;
}

PROGRESS_DISPLAY_PROTOCOL mProgressDisplay = {
    {},
    ShowMessageBox,
    {},
    ShowProgressBox,
};

} // namespace

EFI_STATUS CompanionCapsuleDeliver(EFI_HANDLE, const COMPANION_ARGUMENTS*) {
  EFI_HANDLE DisplayHandle = nullptr;
  EFI_STATUS Status = gBS->InstallProtocolInterface(&DisplayHandle, &ProgressDisplayProtocol,
                                                    EFI_NATIVE_INTERFACE, &mProgressDisplay);
  ReportCheck(!EFI_ERROR(Status), "progress display installed", nullptr);
  PrintAscii("capsule road: installing DriversConnectedProtocol; the capsule pass resets cold");
  InstallDriversConnected();
  // Reached only if the installation returned without a reset, so the check fails without any
  // condition.
  ReportCheck(FALSE, "the capsule pass reset the machine", nullptr);
  if (!EFI_ERROR(Status)) {
    // The interface lies in the companion's own image, so it must not stay installed once the
    // command has ended.
    gBS->UninstallProtocolInterface(DisplayHandle, &ProgressDisplayProtocol, &mProgressDisplay);
  }
  return ReportSummary();
}
