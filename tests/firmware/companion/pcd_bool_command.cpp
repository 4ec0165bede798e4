// Writes the "PcdBoolOverride" variable from token and value pairs on the command line.
#include "tests/firmware/companion/pcd_bool_command.h"

#include "common/firmware_services/services.h"
#include "tests/firmware/companion/console_line.h"
#include "tests/firmware/drivers/PcdOverrideDxe/pcd_override.h"

// Collects token and value pairs into a fixed array and stores the filled entries as one variable,
// so the variable's size carries the number of pairs. A single bad pair ends the command before
// anything is written.
EFI_STATUS CompanionPcdBool(EFI_HANDLE, const COMPANION_ARGUMENTS* Arguments) {
  PCD_BOOL_OVERRIDE Overrides[PCD_BOOL_OVERRIDE_MAX] = {};
  UINTN Count = 0;
  // The first pass runs even without arguments, so an empty command line meets the argument check
  // instead of a zero-size SetVariable, which would delete the variable.
  for (UINTN Index = 0; Index == 0 || Index < Arguments->Count; Index += 2) {
    UINT64 Token = 0;
    UINT64 Value = 0;
    // The count is tested first because one more pair would be stored past the array's end.
    if (Count == PCD_BOOL_OVERRIDE_MAX || !ArgumentNumber(Arguments, Index, &Token) ||
        !ArgumentNumber(Arguments, Index + 1, &Value) || Token > 0xFFFFFFFFu) {
      PrintAscii("usage: companion.efi pcd-bool <token> <0|1> ... (eight pairs at most)");
      return EFI_INVALID_PARAMETER;
    }
    Overrides[Count].Token = static_cast<UINT32>(Token);
    // Every nonzero value becomes 1, so 7 is stored as 1.
    Overrides[Count].Value = Value != 0 ? 1 : 0;
    Count++;
  }
  EFI_STATUS Status =
      gRT->SetVariable(PCD_BOOL_OVERRIDE_VARIABLE, &PCD_BOOL_OVERRIDE_GUID,
                       EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                       Count * sizeof(Overrides[0]), Overrides);
  CONSOLE_LINE Line;
  LineStart(&Line);
  LineAscii(&Line, "pcd-bool: ");
  LineDecimal(&Line, Count);
  LineAscii(&Line, " answers written, status ");
  LineHex(&Line, Status, 1);
  LinePrint(&Line);
  return Status;
}
