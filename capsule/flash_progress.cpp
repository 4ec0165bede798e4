// Live and silent progress operations. The live ones remember the title and message given to
// ProgressBegin for the updates and the close of the same box.
#include "capsule/flash_progress.h"

#include "common/firmware_services/protocols/progress_display.h"
#include "common/firmware_services/services.h"

// Offers live and silent progress calls behind one table, so a caller need not test for a display.
// Selection has to come first, because the live calls use the display pointer it stores without a
// check. Begin, update and close share the remembered texts and the two box words.
UINTN mProgressBoxWords[2] = {0, 0};
static PROGRESS_DISPLAY_PROTOCOL* mProgressDisplay = nullptr;
// Only the pointers are kept, so both strings must stay valid until the box is closed.
static const CHAR16* mProgressTitle = nullptr;
static const CHAR16* mProgressMessage = nullptr;

static VOID LiveBegin(const CHAR16* Title, const CHAR16* Message) {
  mProgressTitle = Title;
  mProgressMessage = Message;
  mProgressDisplay->ShowProgressBox(PROGRESS_BOX_OPEN, Title, Message, nullptr, 0,
                                    &mProgressBoxWords[0], &mProgressBoxWords[1]);
}

static VOID LiveEnd() {
  mProgressDisplay->ShowProgressBox(PROGRESS_BOX_CLOSE, mProgressTitle, mProgressMessage, nullptr,
                                    0, &mProgressBoxWords[0], &mProgressBoxWords[1]);
}

static VOID LiveFailed(const CHAR16* Title, const CHAR16* Message) {
  UINT8 Selection = 0;
  mProgressDisplay->ShowMessageBox(Title, Message, PROGRESS_MESSAGE_BOX_NOTICE, &Selection);
}

// Reports success whatever the display call returns, so a drawing problem does not reach the
// caller as an error.
static EFI_STATUS EFIAPI LiveUpdate(UINTN Completion) {
  mProgressDisplay->ShowProgressBox(PROGRESS_BOX_UPDATE, mProgressTitle, mProgressMessage, nullptr,
                                    Completion, &mProgressBoxWords[0], &mProgressBoxWords[1]);
  return EFI_SUCCESS;
}

static VOID SilentBegin(const CHAR16*, const CHAR16*) {}
static VOID SilentEnd() {}
static EFI_STATUS EFIAPI SilentUpdate(UINTN) {
  return EFI_SUCCESS;
}

static constexpr FLASH_PROGRESS_OPS LIVE_OPS = {LiveBegin, LiveEnd, LiveFailed, LiveUpdate};
// SilentBegin also fills the failure slot, which takes the same two texts.
static constexpr FLASH_PROGRESS_OPS SILENT_OPS = {SilentBegin, SilentEnd, SilentBegin,
                                                  SilentUpdate};

const FLASH_PROGRESS_OPS* SelectFlashProgressOps() {
  VOID* Interface;
  // A successful lookup that yields a null interface also selects the silent set.
  if (EFI_ERROR(gBS->LocateProtocol(&ProgressDisplayProtocol, nullptr, &Interface)) ||
      Interface == nullptr) {
    return &SILENT_OPS;
  }
  mProgressDisplay = static_cast<PROGRESS_DISPLAY_PROTOCOL*>(Interface);
  return &LIVE_OPS;
}
