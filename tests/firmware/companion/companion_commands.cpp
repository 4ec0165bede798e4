// The table of companion commands: one line per command, each implemented in its own file.
#include "tests/firmware/companion/capsule_boot_option.h"
#include "tests/firmware/companion/capsule_delivery.h"
#include "tests/firmware/companion/capsule_results_check.h"
#include "tests/firmware/companion/companion_command.h"
#include "tests/firmware/companion/fmp_sample_records.h"
#include "tests/firmware/companion/platform_steps.h"

const COMPANION_COMMAND gCompanionCommands[] = {
    {u"prepare", CompanionPrepare},
    {u"run", CompanionRun},
    {u"capsule-prepare", CompanionCapsulePrepare},
    {u"capsule-deliver", CompanionCapsuleDeliver},
    {u"capsule-check", CompanionCapsuleCheck},
    {u"fmp-sample", CompanionFmpSample},
};

const UINTN gCompanionCommandCount = sizeof(gCompanionCommands) / sizeof(gCompanionCommands[0]);
