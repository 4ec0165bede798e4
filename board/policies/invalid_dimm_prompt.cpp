// Invalid-DIMM-population prompt: three texts, then a poll for 'Y' (boot goes on) or 'N'
// (shutdown). The poll never blocks, since the callback runs at TPL_CALLBACK; it waits for the
// user as long as it takes, which is the prompt's purpose.
#include "board/policies/invalid_dimm_prompt.h"

#include "common/firmware_services/services.h"

static const CHAR16* const PROMPT_TEXTS[] = {
    u"Error...! Invalid DIMM Population.",
    u"Slot 0 can't be populated when Slot 1 is not populated on the same channel",
    u"Press <Y> to Continue. <N> to Shutdown",
};

VOID EFIAPI InvalidDimmPopulationPrompt(EFI_EVENT Event, VOID*) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* Out = gST->ConOut;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL* In = gST->ConIn;
  if (Out == nullptr || In == nullptr) {
    return; // no consoles yet: tried again at the next installation
  }
  if (Event != nullptr) {
    gBS->CloseEvent(Event); // the prompt runs at most once
  }
  for (const CHAR16* Text : PROMPT_TEXTS) {
    Out->OutputString(Out, Text);
  }
  for (;;) {
    if (EFI_ERROR(gBS->CheckEvent(In->WaitForKey))) {
      continue;
    }
    EFI_INPUT_KEY Key = {};
    if (EFI_ERROR(In->ReadKeyStroke(In, &Key))) {
      continue;
    }
    if (Key.UnicodeChar == u'Y' || Key.UnicodeChar == u'y') {
      return;
    }
    if (Key.UnicodeChar == u'N' || Key.UnicodeChar == u'n') {
      gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
      return; // a reset does not return; should one, the boot goes on
    }
  }
}
