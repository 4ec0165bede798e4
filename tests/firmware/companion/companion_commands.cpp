// The table of companion commands: one line per command, each implemented in its own file.
#include "tests/firmware/companion/capsule_boot_option.h"
#include "tests/firmware/companion/capsule_delivery.h"
#include "tests/firmware/companion/capsule_results_check.h"
#include "tests/firmware/companion/companion_command.h"
#include "tests/firmware/companion/fmp_sample_records.h"
#include "tests/firmware/companion/mtrr_record.h"
#include "tests/firmware/companion/pcd_bool_command.h"
#include "tests/firmware/companion/platform_steps.h"
#include "tests/firmware/companion/sa_setup_command.h"
#include "tests/firmware/companion/smbios_check.h"
#include "tests/firmware/companion/tpm_record.h"

const COMPANION_COMMAND gCompanionCommands[] = {
    {u"prepare", CompanionPrepare},        // before the drivers: the HOB list copy
    {u"run", CompanionRun},                // after them: the platform's events and the checks
    {u"mtrr", CompanionMtrr},              // every processor's MTRRs, before or after
    {u"pcd-bool", CompanionPcdBool},       // answers for PcdOverrideDxe
    {u"sa-setup", CompanionSaSetup},       // a "SaSetup" variable
    {u"tpm-record", CompanionTpmRecord},   // the TPM event log and PCR 7 to the disk
    {u"smbios-dump", CompanionSmbiosDump}, // the SMBIOS table to the disk
    {u"capsule-prepare", CompanionCapsulePrepare}, // OsIndications and a boot option to the disk
    {u"capsule-deliver", CompanionCapsuleDeliver}, // a progress display, then the capsule pass
    {u"capsule-check", CompanionCapsuleCheck},     // result records, files and OsIndications
    {u"fmp-sample", CompanionFmpSample},           // what FmpSampleDxe recorded
};

const UINTN gCompanionCommandCount = sizeof(gCompanionCommands) / sizeof(gCompanionCommands[0]);
