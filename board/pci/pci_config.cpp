// Bus-0 configuration reads through the memory-mapped window.
#include "board/pci/pci_config.h"

#include "common/base/memory.h"
#include "common/hardware/hardware.h"

// One access of Width bytes at the cursor, which moves past it.
static VOID ReadPart(UINTN* Address, UINT8** Out, UINTN* Remaining, UINTN Width) {
  UINTN Window = PCI_CONFIG_WINDOW_BASE + *Address;
  UINT32 Value = Width == 4   ? MmioRead32(Window)
                 : Width == 2 ? MmioRead16(Window)
                              : MmioRead8(Window);
  // Copies the low Width bytes of the little-endian value, so Out needs no alignment.
  CopyMem(*Out, &Value, Width);
  *Address += Width;
  *Out += Width;
  *Remaining -= Width;
}

UINTN PciConfigReadBuffer(UINTN Address, UINTN Size, VOID* Buffer) {
  UINT8* Out = static_cast<UINT8*>(Buffer);
  UINTN Remaining = Size;
  // Leading byte and word accesses align the cursor. Offset 5 with size 8 reads a byte at 5, a
  // word at 6, a dword at 8 and a byte at 12.
  if (Remaining >= 1 && (Address & 1) != 0) {
    ReadPart(&Address, &Out, &Remaining, 1);
  }
  if (Remaining >= 2 && (Address & 3) != 0) {
    ReadPart(&Address, &Out, &Remaining, 2);
  }
  while (Remaining >= 4) {
    ReadPart(&Address, &Out, &Remaining, 4);
  }
  // If two or more bytes remain, the cursor is dword-aligned here, so the word access is aligned
  // too.
  if (Remaining >= 2) {
    ReadPart(&Address, &Out, &Remaining, 2);
  }
  if (Remaining == 1) {
    ReadPart(&Address, &Out, &Remaining, 1);
  }
  return Size;
}
