// The table of companion commands: one line per command, each implemented in its own file.
#include "tests/firmware/companion/companion_command.h"
#include "tests/firmware/companion/mtrr_record.h"
#include "tests/firmware/companion/pcd_bool_command.h"
#include "tests/firmware/companion/platform_steps.h"
#include "tests/firmware/companion/sa_setup_command.h"
#include "tests/firmware/companion/tpm_record.h"

const COMPANION_COMMAND gCompanionCommands[] = {
    {u"prepare", CompanionPrepare},  {u"run", CompanionRun},
    {u"mtrr", CompanionMtrr},        {u"pcd-bool", CompanionPcdBool},
    {u"sa-setup", CompanionSaSetup}, {u"tpm-record", CompanionTpmRecord},
};

const UINTN gCompanionCommandCount = sizeof(gCompanionCommands) / sizeof(gCompanionCommands[0]);
