// DMA-protection-disabled measurement: one EV_EFI_ACTION event in PCR 7, through the TPM 2.0
// protocol, or the TPM 1.2 protocol when there is no TPM 2.0 one or its call fails.
#include "board/policies/dma_protection_measure.h"

#include "common/base/memory.h"
#include "common/firmware_services/protocols/tcg.h"
#include "common/firmware_services/protocols/tcg2.h"
#include "common/firmware_services/services.h"

// Records a fixed text in the TPM's event log and extends its hash into a PCR. The callback tries
// the TPM 2.0 path first and turns to the TPM 1.2 path when that reports FALSE. Both paths build
// their event in the same static buffer, clearing it first, and both hash the text itself rather
// than the event structure around it.
static constexpr CHAR8 DMA_PROTECTION_EVENT[] = "DMA Protection Disabled";
static constexpr UINT32 DMA_PROTECTION_EVENT_SIZE = sizeof(DMA_PROTECTION_EVENT) - 1; // no NUL
static constexpr TCG_PCRINDEX DMA_PROTECTION_PCR = 7;

// Counted from the offset of the Event member, not from sizeof the structure, so the size is
// exactly the header plus the 23 text bytes.
static constexpr UINTN TCG2_EVENT_SIZE =
    offsetof(EFI_TCG2_EVENT, Event) + DMA_PROTECTION_EVENT_SIZE;
static constexpr UINTN TCG_EVENT_SIZE = offsetof(TCG_PCR_EVENT, Event) + DMA_PROTECTION_EVENT_SIZE;

// One buffer for either event form.
static UINT8 mDmaEventBuffer[TCG2_EVENT_SIZE > TCG_EVENT_SIZE ? TCG2_EVENT_SIZE : TCG_EVENT_SIZE];

// The protocols take the data as a physical address; the pointer can be cast because UEFI boot
// services run with memory identity-mapped.
static EFI_PHYSICAL_ADDRESS EventDataAddress() {
  return static_cast<EFI_PHYSICAL_ADDRESS>(reinterpret_cast<UINTN>(DMA_PROTECTION_EVENT));
}

static BOOLEAN MeasureWithTcg2() {
  VOID* Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&EFI_TCG2_PROTOCOL_GUID, nullptr, &Interface)) ||
      Interface == nullptr) {
    return FALSE;
  }
  ZeroMem(mDmaEventBuffer, sizeof(mDmaEventBuffer));
  EFI_TCG2_EVENT* Event = reinterpret_cast<EFI_TCG2_EVENT*>(mDmaEventBuffer);
  // This size covers the whole structure, header included, unlike EventSize in the TPM 1.2 form,
  // which counts the text alone.
  Event->Size = TCG2_EVENT_SIZE;
  Event->Header.HeaderSize = sizeof(EFI_TCG2_EVENT_HEADER);
  Event->Header.HeaderVersion = EFI_TCG2_EVENT_HEADER_VERSION;
  Event->Header.PCRIndex = DMA_PROTECTION_PCR;
  Event->Header.EventType = EV_EFI_ACTION;
  CopyMem(mDmaEventBuffer + offsetof(EFI_TCG2_EVENT, Event), DMA_PROTECTION_EVENT,
          DMA_PROTECTION_EVENT_SIZE);
  EFI_TCG2_PROTOCOL* Tcg2 = static_cast<EFI_TCG2_PROTOCOL*>(Interface);
  return !EFI_ERROR(
      Tcg2->HashLogExtendEvent(Tcg2, 0, EventDataAddress(), DMA_PROTECTION_EVENT_SIZE, Event));
}

static VOID MeasureWithTcg() {
  VOID* Interface = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&EFI_TCG_PROTOCOL_GUID, nullptr, &Interface)) ||
      Interface == nullptr) {
    return;
  }
  // Removes what a failed TPM 2.0 attempt may have left, and leaves the digest field zero for the
  // protocol to fill in.
  ZeroMem(mDmaEventBuffer, sizeof(mDmaEventBuffer));
  TCG_PCR_EVENT* Event = reinterpret_cast<TCG_PCR_EVENT*>(mDmaEventBuffer);
  Event->PCRIndex = DMA_PROTECTION_PCR;
  Event->EventType = EV_EFI_ACTION;
  Event->EventSize = DMA_PROTECTION_EVENT_SIZE;
  CopyMem(mDmaEventBuffer + offsetof(TCG_PCR_EVENT, Event), DMA_PROTECTION_EVENT,
          DMA_PROTECTION_EVENT_SIZE);
  EFI_TCG_PROTOCOL* Tcg = static_cast<EFI_TCG_PROTOCOL*>(Interface);
  UINT32 EventNumber = 0;
  EFI_PHYSICAL_ADDRESS LastEntry = 0;
  // The event number and last log entry are outputs the interface requires; nothing here uses
  // them.
  Tcg->HashLogExtendEvent(Tcg, EventDataAddress(), DMA_PROTECTION_EVENT_SIZE, TCG_ALG_SHA, Event,
                          &EventNumber, &LastEntry);
}

VOID EFIAPI MeasureDmaProtectionDisabled(EFI_EVENT, VOID*) {
  if (!MeasureWithTcg2()) {
    MeasureWithTcg();
  }
}
