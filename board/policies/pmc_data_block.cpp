// PMC data block into ACPI NVS.
#include "board/policies/pmc_data_block.h"

VOID PublishPmcDataBlock() {}
