// The companion's commands: "companion.efi <command> [arguments]" on the shell's command line
// runs the command of that name from the table in companion_commands.cpp.
#pragma once

#include "common/firmware_services/efi_types.h"

inline constexpr UINTN COMPANION_MAX_ARGUMENTS = 8;

// The words after the command's name, pointing into the image's load options (not terminated).
struct COMPANION_ARGUMENTS {
  const CHAR16* Word[COMPANION_MAX_ARGUMENTS];
  UINTN Length[COMPANION_MAX_ARGUMENTS];
  UINTN Count;
};

typedef EFI_STATUS (*COMPANION_COMMAND_RUN)(EFI_HANDLE ImageHandle,
                                            const COMPANION_ARGUMENTS* Arguments);

struct COMPANION_COMMAND {
  const CHAR16* Name;
  COMPANION_COMMAND_RUN Run;
};

extern const COMPANION_COMMAND gCompanionCommands[];
extern const UINTN gCompanionCommandCount;

// TRUE when argument Index exists and equals Text.
BOOLEAN ArgumentIs(const COMPANION_ARGUMENTS* Arguments, UINTN Index, const CHAR16* Text);
// Argument Index as a decimal or 0x-prefixed hexadecimal number; FALSE when absent or not one.
BOOLEAN ArgumentNumber(const COMPANION_ARGUMENTS* Arguments, UINTN Index, UINT64* Value);
