// The PMC command mailbox in memory-mapped space at 0xFE000000: request, command, a bounded
// busy poll on the PM timer, then the reply.
#include "board/policies/pmc_data_block.h"
#include "common/hardware/hardware.h"
#include "common/helpers/pm_timer.h"

static constexpr UINTN PMC_IPC_COMMAND = 0xFE000000;
static constexpr UINTN PMC_IPC_STATUS = 0xFE000004;
static constexpr UINTN PMC_IPC_REQUEST = 0xFE000080; // four dwords
static constexpr UINTN PMC_IPC_REPLY = 0xFE000090;   // four dwords
static constexpr UINT32 PMC_IPC_READ_REGISTER = 0x000020A0;
static constexpr UINT32 PMC_IPC_BUSY = 1u << 0;
static constexpr UINT32 PMC_IPC_ERROR = 1u << 1;
static constexpr UINT32 PMC_IPC_POLL_STALLS = 100001; // about one second
static constexpr UINTN PMC_IPC_POLL_US = 10;

EFI_STATUS PmcIpcCommand(const UINT32 Request[4], UINT32 Reply[4]) {
  for (UINTN Index = 0; Index < 4; Index++) {
    MmioWrite32(PMC_IPC_REQUEST + 4 * Index, Request[Index]);
  }
  MmioWrite32(PMC_IPC_COMMAND, PMC_IPC_READ_REGISTER);
  UINT32 Status = MmioRead32(PMC_IPC_STATUS);
  BOOLEAN TimedOut = FALSE;
  for (UINT32 Stalls = 0; (Status & PMC_IPC_BUSY) != 0; Stalls++) {
    if (Stalls == PMC_IPC_POLL_STALLS) {
      TimedOut = TRUE;
      break;
    }
    StallMicroseconds(PMC_IPC_POLL_US);
    Status = MmioRead32(PMC_IPC_STATUS);
  }
  if ((Status & PMC_IPC_ERROR) != 0) {
    return EFI_DEVICE_ERROR; // takes precedence over a time-out
  }
  if (TimedOut) {
    return EFI_TIMEOUT;
  }
  if (Reply != nullptr) {
    for (UINTN Index = 0; Index < 4; Index++) {
      Reply[Index] = MmioRead32(PMC_IPC_REPLY + 4 * Index);
    }
  }
  return EFI_SUCCESS;
}
