// LAN PHY identifier read. Every register access is 32 bits wide; setting or clearing a bit is
// a read-modify-write. Every wait is bounded and made on the PM timer.
#include "board/smbios/lan_phy.h"

#include "board/pci/pci_config.h"
#include "common/hardware/hardware.h"
#include "common/helpers/pm_timer.h"

// Gets the PHY identifier through three nested layers. ReadLanPhyVersion checks the PCI function,
// puts it in D0 and turns on memory decoding; QueryLanPhyId then takes the software semaphore;
// QueryPhyIdOwned runs the MDI commands and, when the identifier is still 0, the power cycle. The
// two outer layers put back what they changed before returning. *PhyId is shared by the inner
// steps and has to start at 0, because 0 means "nothing read yet" to them.
static constexpr UINTN LAN_PM_CONTROL_OFFSET = 0xCC; // bits 1:0 power state, 0 = D0
static constexpr UINT16 LAN_POWER_STATE_MASK = 0x3;
static constexpr UINT8 PCI_COMMAND_MEMORY_ONLY = 0x02;
static constexpr UINT8 PCI_CLASS_NETWORK = 0x02;
static constexpr UINT8 PCI_SUB_CLASS_ETHERNET = 0x00;
// Keeps bits 31:17 of BAR0, which drops the flag bits: 0xF7E20004 gives the base 0xF7E20000.
static constexpr UINT32 LAN_BASE_MASK = 0xFFFE0000;

static constexpr UINT32 SEMAPHORE_SOFTWARE_OWNED = 1u << 5;
static constexpr UINT32 EXTENDED_CONTROL_MDI_FALLBACK = 1u << 11;
static constexpr UINT32 EXTENDED_CONTROL_POWER_CYCLE_DONE = 1u << 2;
static constexpr UINT32 DEVICE_CONTROL_POWER_CYCLE_1 = 1u << 16;
static constexpr UINT32 DEVICE_CONTROL_POWER_CYCLE_2 = 1u << 17;
static constexpr UINT32 MDI_READY = 1u << 28;
static constexpr UINT32 MDI_DATA_MASK = 0xFFFF;

// Command words: data in bits 15:0, register in 20:16, PHY in 25:21, bit 26 for a write, bit 27
// for a read. 0x043F6020 is thus a write to PHY 1, register 31. Each word has MDI_READY clear, so
// the wait that follows looks for the completion of this access and not of the one before.
static constexpr UINT32 MDI_WRITE_PAGE = 0x043F6020;    // PHY 1, register 31, data 0x6020
static constexpr UINT32 MDI_WRITE_ENTER = 0x04302580;   // PHY 1, register 16, data 0x2580
static constexpr UINT32 MDI_READ_PHY_ID = 0x08430000;   // PHY 2, register 3
static constexpr UINT32 MDI_WRITE_RESTORE = 0x04302180; // PHY 1, register 16, data 0x2180

static constexpr UINT32 SEMAPHORE_POLLS = 4000;
static constexpr UINT32 MDI_POLLS = 4000;
static constexpr UINTN POLL_STALL_US = 50;
static constexpr UINTN PAGE_SETTLE_US = 4000;
static constexpr UINT32 POWER_CYCLE_POLLS = 101;
static constexpr UINT32 PHY_ID_RETRIES = 100;
static constexpr UINTN POWER_CYCLE_STALL_US = 1000;

static UINT32 LanRead(UINT32 Base, UINTN Register) {
  return MmioRead32(static_cast<UINTN>(Base) + Register);
}
static VOID LanWrite(UINT32 Base, UINTN Register, UINT32 Value) {
  MmioWrite32(static_cast<UINTN>(Base) + Register, Value);
}
static VOID LanSetBits(UINT32 Base, UINTN Register, UINT32 Bits) {
  LanWrite(Base, Register, LanRead(Base, Register) | Bits);
}
static VOID LanClearBits(UINT32 Base, UINTN Register, UINT32 Bits) {
  LanWrite(Base, Register, LanRead(Base, Register) & ~Bits);
}

// Polls Register up to Attempts times for Bit, stalling Micros after each read that shows it
// clear.
static BOOLEAN LanPollBit(UINT32 Base, UINTN Register, UINT32 Bit, UINT32 Attempts, UINTN Micros) {
  // The register is read before the first stall, so a bit that is already set costs no wait. A
  // poll that fails stalls for Attempts x Micros in total: 4000 x 50 us = 200 ms for the
  // semaphore.
  for (UINT32 Poll = 0; Poll < Attempts; Poll++) {
    if ((LanRead(Base, Register) & Bit) != 0) {
      return TRUE;
    }
    StallMicroseconds(Micros);
  }
  return FALSE;
}

EFI_STATUS WaitMdioReady(UINT32 Base) {
  return LanPollBit(Base, LAN_MDI_CONTROL, MDI_READY, MDI_POLLS, POLL_STALL_US) ? EFI_SUCCESS
                                                                                : EFI_TIMEOUT;
}

// Writing the command starts the access. The result is either EFI_SUCCESS or EFI_TIMEOUT, which is
// why QueryPhyIdOwned can test for EFI_TIMEOUT alone.
static EFI_STATUS MdiAccess(UINT32 Base, UINT32 Command) {
  LanWrite(Base, LAN_MDI_CONTROL, Command);
  return WaitMdioReady(Base);
}

// One identifier read; the word is taken only when the access completed.
static EFI_STATUS ReadPhyIdWord(UINT32 Base, UINT16* PhyId) {
  EFI_STATUS Status = MdiAccess(Base, MDI_READ_PHY_ID);
  // After a timeout *PhyId keeps its old value, so a preset 0 still counts as "no identifier" and
  // leads to the power cycle.
  if (!EFI_ERROR(Status)) {
    *PhyId = static_cast<UINT16>(LanRead(Base, LAN_MDI_CONTROL) & MDI_DATA_MASK);
  }
  return Status;
}

// A PHY that answers 0 is power-cycled through the device-control register and asked again.
static EFI_STATUS PowerCycleAndReadPhyId(UINT32 Base, UINT16* PhyId, EFI_STATUS Status) {
  const UINT32 Requests = DEVICE_CONTROL_POWER_CYCLE_1 | DEVICE_CONTROL_POWER_CYCLE_2;
  if ((LanRead(Base, LAN_DEVICE_CONTROL) & Requests) != 0) {
    return EFI_DEVICE_ERROR; // a power cycle is already under way
  }
  LanSetBits(Base, LAN_DEVICE_CONTROL, DEVICE_CONTROL_POWER_CYCLE_1);
  LanSetBits(Base, LAN_DEVICE_CONTROL, DEVICE_CONTROL_POWER_CYCLE_2);
  // If the done bit does not show within 101 polls, about 101 ms, the status passed in is returned
  // and *PhyId stays 0.
  if (LanPollBit(Base, LAN_EXTENDED_CONTROL, EXTENDED_CONTROL_POWER_CYCLE_DONE, POWER_CYCLE_POLLS,
                 POWER_CYCLE_STALL_US)) {
    Status = ReadPhyIdWord(Base, PhyId);
    // Up to 100 further reads, 1 ms apart, while the identifier is 0. A timeout of the read above
    // is retried here as long as *PhyId is 0; a timeout inside the loop ends it.
    for (UINT32 Retry = 0; Retry < PHY_ID_RETRIES && *PhyId == 0; Retry++) {
      Status = ReadPhyIdWord(Base, PhyId);
      if (EFI_ERROR(Status)) {
        break;
      }
      StallMicroseconds(POWER_CYCLE_STALL_US);
    }
  }
  // Reached with or without the done bit, since a request left set would make the next call stop
  // at the check on entry. The bits are cleared in the reverse of the order they were set.
  LanClearBits(Base, LAN_DEVICE_CONTROL, DEVICE_CONTROL_POWER_CYCLE_2);
  LanClearBits(Base, LAN_DEVICE_CONTROL, DEVICE_CONTROL_POWER_CYCLE_1);
  return Status;
}

// The MDI sequence, with the semaphore held by the caller.
static EFI_STATUS QueryPhyIdOwned(UINT32 Base, UINT16* PhyId) {
  if (MdiAccess(Base, MDI_WRITE_PAGE) == EFI_TIMEOUT) {
    LanSetBits(Base, LAN_EXTENDED_CONTROL, EXTENDED_CONTROL_MDI_FALLBACK);
    if (MdiAccess(Base, MDI_WRITE_PAGE) == EFI_TIMEOUT) {
      return EFI_DEVICE_ERROR; // the PHY does not answer at all
    }
  }
  // Gives the page selection 4 ms to settle before the next command is sent.
  StallMicroseconds(PAGE_SETTLE_US);
  EFI_STATUS Status = MdiAccess(Base, MDI_WRITE_ENTER);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ReadPhyIdWord(Base, PhyId);
  // True for a PHY that answered 0 and for a read that timed out, as both leave the preset 0 in
  // place.
  if (*PhyId == 0) {
    Status = PowerCycleAndReadPhyId(Base, PhyId, Status);
    if (Status == EFI_DEVICE_ERROR) {
      return Status;
    }
  }
  // The status of this last write becomes the result, so *PhyId may hold an identifier although
  // EFI_TIMEOUT is returned; callers go by the status.
  if (!EFI_ERROR(Status)) {
    Status = MdiAccess(Base, MDI_WRITE_RESTORE);
  }
  return Status;
}

EFI_STATUS QueryLanPhyId(UINT32 Base, UINT16* PhyId) {
  if ((Base & 0xFFFFF000) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Setting the bit is only a request; the semaphore is held once the bit reads back as set.
  LanSetBits(Base, LAN_SOFTWARE_SEMAPHORE, SEMAPHORE_SOFTWARE_OWNED);
  if (!LanPollBit(Base, LAN_SOFTWARE_SEMAPHORE, SEMAPHORE_SOFTWARE_OWNED, SEMAPHORE_POLLS,
                  POLL_STALL_US)) {
    return EFI_TIMEOUT; // not obtained: nothing to release
  }
  EFI_STATUS Status = QueryPhyIdOwned(Base, PhyId);
  LanClearBits(Base, LAN_SOFTWARE_SEMAPHORE, SEMAPHORE_SOFTWARE_OWNED);
  return Status;
}

EFI_STATUS ReadLanPhyVersion(UINT16* PhyId) {
  const UINTN Config = PciBus0ConfigAddress(LAN_DEVICE, LAN_FUNCTION, 0);
  if (PciFunctionAbsent(MmioRead32(Config + PCI_VENDOR_DEVICE_OFFSET))) {
    return EFI_NOT_FOUND;
  }
  if (MmioRead8(Config + PCI_BASE_CLASS_OFFSET) != PCI_CLASS_NETWORK ||
      MmioRead8(Config + PCI_SUB_CLASS_OFFSET) != PCI_SUB_CLASS_ETHERNET) {
    return EFI_DEVICE_ERROR;
  }
  // The function must be in D0 before its memory registers are used, because a PCI function in D3
  // does not answer memory accesses. The full old value is kept for the restore.
  UINT16 PowerControl = MmioRead16(Config + LAN_PM_CONTROL_OFFSET);
  MmioWrite16(Config + LAN_PM_CONTROL_OFFSET, PowerControl & ~LAN_POWER_STATE_MASK);
  UINT32 Bar = MmioRead32(Config + PCI_BAR0_OFFSET);
  if (PciMemoryBaseAbsent(Bar, LAN_BASE_MASK)) {
    // The command byte has not been touched yet, so only the power state is put back here.
    MmioWrite16(Config + LAN_PM_CONTROL_OFFSET, PowerControl);
    return EFI_DEVICE_ERROR;
  }
  UINT8 Command = MmioRead8(Config + PCI_COMMAND_OFFSET);
  // Replaces the whole low command byte: memory decoding is on, while I/O decoding and bus
  // mastering are off during the query. A byte of 0x07 becomes 0x02 until the restore below.
  MmioWrite8(Config + PCI_COMMAND_OFFSET, PCI_COMMAND_MEMORY_ONLY);
  EFI_STATUS Status = QueryLanPhyId(Bar & LAN_BASE_MASK, PhyId);
  MmioWrite8(Config + PCI_COMMAND_OFFSET, Command);
  MmioWrite16(Config + LAN_PM_CONTROL_OFFSET, PowerControl);
  return Status;
}
