// The prompt shown when the platform reports an invalid memory population.
#pragma once

#include "common/firmware_services/efi_boot_services.h"

// Token number of the Boolean PCD that reports an invalid DIMM population.
inline constexpr UINTN PcdInvalidDimmPopulation = 449;

// Notify function armed (not signalled) on installations of DriversConnectedProtocol.
VOID EFIAPI InvalidDimmPopulationPrompt(EFI_EVENT Event, VOID* Context);
