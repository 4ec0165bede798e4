// Writes "SaSetup" as the board's setup would: non-volatile, its full size, zero but for the
// byte the command names.
#include "tests/firmware/companion/sa_setup_command.h"

#include "board/startup/setup_variables.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/companion/console_line.h"

// Builds the whole variable in a buffer, sets the one byte named on the command line and writes
// the buffer at full size whatever the offset. Bad arguments end the command with the variable
// untouched.
EFI_STATUS CompanionSaSetup(EFI_HANDLE, const COMPANION_ARGUMENTS* Arguments) {
  // Static storage starts zeroed, which gives the other bytes their value; a second call in the
  // same loaded image would keep the byte set by the first.
  static UINT8 SaSetup[SA_SETUP_VARIABLE_SIZE];
  UINT64 Offset = 0;
  UINT64 Value = 0;
  // A value above 0xFF is refused because the cast below would cut it: 256 would be written as 0.
  if (!ArgumentNumber(Arguments, 0, &Offset) || !ArgumentNumber(Arguments, 1, &Value) ||
      Offset >= sizeof(SaSetup) || Value > 0xFF) {
    PrintAscii("usage: companion.efi sa-setup <offset below 1061> <byte>");
    return EFI_INVALID_PARAMETER;
  }
  SaSetup[Offset] = static_cast<UINT8>(Value);
  EFI_STATUS Status = gRT->SetVariable(SA_SETUP_VARIABLE_NAME, &gSaSetupVariableGuid,
                                       EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                           EFI_VARIABLE_RUNTIME_ACCESS,
                                       sizeof(SaSetup), SaSetup);
  CONSOLE_LINE Line;
  LineStart(&Line);
  LineAscii(&Line, "sa-setup: byte ");
  LineDecimal(&Line, Offset);
  LineAscii(&Line, " = ");
  LineDecimal(&Line, Value);
  LineAscii(&Line, ", status ");
  LineHex(&Line, Status, 1);
  LinePrint(&Line);
  return Status;
}
