// The table of companion commands: one line per command, each implemented in its own file.
#include "tests/firmware/companion/companion_command.h"
#include "tests/firmware/companion/platform_steps.h"
#include "tests/firmware/companion/telemetry_commands.h"

const COMPANION_COMMAND gCompanionCommands[] = {
    {u"prepare", CompanionPrepare},
    {u"run", CompanionRun},
    {u"telemetry", CompanionTelemetry},
    {u"telemetry-check", CompanionTelemetryCheck},
};

const UINTN gCompanionCommandCount = sizeof(gCompanionCommands) / sizeof(gCompanionCommands[0]);
