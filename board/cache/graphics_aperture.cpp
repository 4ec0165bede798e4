// Graphics aperture write-combining, once PCI enumeration is complete, through the processor
// driver; the flash window is made uncacheable to make room when write-combining is refused.
#include "board/cache/graphics_aperture.h"

#include "board/cache/graphics_registers.h"
#include "common/firmware_services/board_guids.h"
#include "common/firmware_services/efi_memory.h"
#include "common/firmware_services/protocols/cpu_arch.h"
#include "common/firmware_services/protocols/platform_signals.h"
#include "common/firmware_services/services.h"
#include "common/helpers/guid_hob.h"

namespace {

constexpr UINT64 APERTURE_UNIT = 128ULL << 20;
constexpr UINT64 HIGH_APERTURE_SIZE = 128ULL << 30;
constexpr UINT64 FOUR_GIB = 1ULL << 32;
constexpr UINT64 FLASH_WINDOW_BASE = 0xFF000000;
constexpr UINT64 FLASH_WINDOW_SIZE = 16ULL << 20;

} // namespace

BOOLEAN HighMmioEnabled() {
  const EFI_HOB_GUID_TYPE* Hob = FindGuidHob(&gHighMmioHobGuid);
  if (Hob == nullptr) {
    return FALSE;
  }
  BOUNDED_READER Data = GuidHobData(Hob);
  UINT8 Flag = 0;
  return ReaderRead8(&Data, 0, &Flag) && Flag == 1;
}

VOID EFIAPI GraphicsApertureCacheSetup(EFI_EVENT Event, VOID*) {
  VOID* Interface = nullptr;
  if (EFI_ERROR(
          gBS->LocateProtocol(&EFI_PCI_ENUMERATION_COMPLETE_PROTOCOL_GUID, nullptr, &Interface))) {
    return; // enumeration not complete yet: stay armed
  }
  gBS->CloseEvent(Event); // runs once
  UINT64 Base;
  if (!GraphicsApertureBase(&Base)) {
    return;
  }
  UINT32 SizeRegister = 0;
  PciConfigReadBuffer(GRAPHICS_APERTURE_SIZE, sizeof(SizeRegister), &SizeRegister);
  UINT64 Size = (static_cast<UINT64>((SizeRegister >> 16) & 0x1F) + 1) * APERTURE_UNIT;
  EFI_CPU_ARCH_PROTOCOL* Cpu = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&EFI_CPU_ARCH_PROTOCOL_GUID, nullptr,
                                    reinterpret_cast<VOID**>(&Cpu))) ||
      Cpu == nullptr) {
    return; // no processor driver to ask: the aperture keeps its attributes
  }
  if (HighMmioEnabled() && Base >= FOUR_GIB) {
    Size = HIGH_APERTURE_SIZE;
  }
  if (!EFI_ERROR(Cpu->SetMemoryAttributes(Cpu, Base, Size, EFI_MEMORY_WC))) {
    return;
  }
  Cpu->SetMemoryAttributes(Cpu, FLASH_WINDOW_BASE, FLASH_WINDOW_SIZE, EFI_MEMORY_UC);
  Cpu->SetMemoryAttributes(Cpu, Base, Size, EFI_MEMORY_WC);
}
