// The companion's two adapters: information blocks written out byte by byte, answered from pool
// copies as the protocol asks (the caller frees them).
#include "tests/firmware/companion/telemetry_adapters.h"

#include "common/base/memory.h"
#include "common/firmware_services/protocols/adapter_information.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/companion/telemetry_guids.h"

// Count 2 at byte 2, then the entries "NIC0" and "LINK", each a 40-byte head and the string
// (50 bytes).
const UINT8 gAdapterEntryBlock[104] = {
    0x00, 0x00, 0x02, 0x00,
    // "NIC0"
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 'N', 0, 'I', 0, 'C', 0, '0', 0, 0, 0,
    // "LINK"
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 'L', 0, 'I', 0, 'N', 0, 'K', 0, 0, 0};

// Information blocks: bytes 0-2 not read, byte 3 the flag, 4-19 the type, 20-27 not read (0x5A,
// so that a record carrying them shows), then the adapter data.
const UINT8 gAdapterType0Block[68] = {
    0x00, 0x00, 0x00, 0x01, 0x2F, 0x1C, 0xA4, 0x93, 0x9F, 0xA0, 0xC2, 0xE7, 0xAC, 0x1F,
    0xF2, 0x48, 0x8F, 0x03, 0xEE, 0xC3, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A,
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
    0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C,
    0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28};
// Flag 0 and eight bytes of adapter data: 36 less the 28 before the data.
const UINT8 gAdapterType1Block[36] = {0x00, 0x00, 0x00, 0x00, 0x09, 0xFF, 0x0D, 0xA3, 0xBF,
                                      0x56, 0x22, 0x46, 0xA9, 0xE7, 0x39, 0x9B, 0x0A, 0x79,
                                      0xE7, 0xC7, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A,
                                      0x5A, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7};
// Carries the same type bytes as the block above but with the flag set and only four bytes of data
// (32 - 28), so the two adapters answer differently for one type.
const UINT8 gAdapterType1FlaggedBlock[32] = {
    0x00, 0x00, 0x00, 0x01, 0x09, 0xFF, 0x0D, 0xA3, 0xBF, 0x56, 0x22, 0x46, 0xA9, 0xE7, 0x39, 0x9B,
    0x0A, 0x79, 0xE7, 0xC7, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0xE0, 0xE1, 0xE2, 0xE3};
// Two bytes of data (30 - 28), which leaves the block's size no multiple of four.
const UINT8 gAdapterType3Block[30] = {0x00, 0x00, 0x00, 0x00, 0xC5, 0x1F, 0x72, 0x24, 0x60, 0x27,
                                      0x91, 0x43, 0xAA, 0x5A, 0x5C, 0x03, 0x24, 0xBE, 0x94, 0x19,
                                      0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0xF0, 0xF1};

namespace {

// PciRoot(0x0)/Pci(0x1C,0x0): an ACPI node (HID PNP0A03, UID 0), a PCI node, the end node.
constexpr UINT8 kFirstAdapterPath[] = {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03, 0x0A,
                                       0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x06, 0x00,
                                       0x00, 0x1C, 0x7F, 0xFF, 0x04, 0x00};
// Pci(0x1F,0x3): a PCI node (function 3, device 0x1F), the end node.
constexpr UINT8 kSecondAdapterPath[] = {0x01, 0x01, 0x06, 0x00, 0x03, 0x1F, 0x7F, 0xFF, 0x04, 0x00};

// GetSupportedTypes reports the types in this order. GetInformation stops at the first match, so a
// type listed twice for one adapter would hide the later block.
const ADAPTER_BLOCK kFirstAdapterBlocks[] = {
    {&gCompanionEntryInfoType, gAdapterEntryBlock, sizeof(gAdapterEntryBlock)},
    {&gCompanionInfoType0, gAdapterType0Block, sizeof(gAdapterType0Block)},
    {&gCompanionInfoType1, gAdapterType1Block, sizeof(gAdapterType1Block)},
};
// Has no entry block, so asking this adapter for gCompanionEntryInfoType ends in EFI_UNSUPPORTED.
const ADAPTER_BLOCK kSecondAdapterBlocks[] = {
    {&gCompanionInfoType1, gAdapterType1FlaggedBlock, sizeof(gAdapterType1FlaggedBlock)},
    {&gCompanionInfoType3, gAdapterType3Block, sizeof(gAdapterType3Block)},
};

// Ties the interface handed to the firmware to the data behind it, so one set of functions serves
// both adapters.
struct ADAPTER_INSTANCE {
  EFI_ADAPTER_INFORMATION_PROTOCOL Protocol; // first, so that This leads back to the instance
  const ADAPTER_FIXTURE* Fixture;
  // Filled in by the first install and passed to the second, which puts both protocols on one
  // handle.
  EFI_HANDLE Handle;
};

// The firmware keeps the address of each Protocol rather than a copy, so the instances need static
// storage and must not move once installed.
ADAPTER_INSTANCE mAdapters[TELEMETRY_ADAPTER_COUNT] = {};

// Valid only for a Protocol inside mAdapters, since the cast relies on the member's offset being
// zero. Callers rule out null first.
const ADAPTER_FIXTURE* FixtureOf(EFI_ADAPTER_INFORMATION_PROTOCOL* This) {
  return reinterpret_cast<ADAPTER_INSTANCE*>(This)->Fixture;
}

// Returns the allocation's status; when that fails nothing is copied and there is nothing to free.
EFI_STATUS PoolCopy(const VOID* Source, UINTN Size, VOID** Copy) {
  EFI_STATUS Status = gBS->AllocatePool(EfiBootServicesData, Size, Copy);
  if (!EFI_ERROR(Status)) {
    CopyMem(*Copy, Source, Size);
  }
  return Status;
}

// Searches the adapter's own block list by GUID value, so the caller's Type need not be the same
// object. For gCompanionInfoType1 the first adapter gives 36 bytes and the second 32.
EFI_STATUS EFIAPI GetInformation(EFI_ADAPTER_INFORMATION_PROTOCOL* This, const EFI_GUID* Type,
                                 VOID** Block, UINTN* BlockSize) {
  if (This == nullptr || Type == nullptr || Block == nullptr || BlockSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const ADAPTER_FIXTURE* Fixture = FixtureOf(This);
  for (UINTN Index = 0; Index < Fixture->BlockCount; Index++) {
    if (CompareGuid(Fixture->Blocks[Index].Type, Type)) {
      *BlockSize = Fixture->Blocks[Index].Size;
      // The size is already stored at this point, so after a failed allocation BlockSize is set
      // although the call returns an error.
      return PoolCopy(Fixture->Blocks[Index].Bytes, Fixture->Blocks[Index].Size, Block);
    }
  }
  // No block matched; both outputs are left as the caller had them.
  return EFI_UNSUPPORTED;
}

// The blocks are constant, so every write is refused without looking at the arguments.
EFI_STATUS EFIAPI SetInformation(EFI_ADAPTER_INFORMATION_PROTOCOL*, const EFI_GUID*, VOID*, UINTN) {
  return EFI_WRITE_PROTECTED;
}

// Gives the caller one pool array holding the GUIDs themselves, so a single FreePool releases the
// whole answer. The first adapter's three types take 3 * 16 = 48 bytes.
EFI_STATUS EFIAPI GetSupportedTypes(EFI_ADAPTER_INFORMATION_PROTOCOL* This, EFI_GUID** Types,
                                    UINTN* Count) {
  if (This == nullptr || Types == nullptr || Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const ADAPTER_FIXTURE* Fixture = FixtureOf(This);
  EFI_STATUS Status = gBS->AllocatePool(EfiBootServicesData, Fixture->BlockCount * sizeof(EFI_GUID),
                                        reinterpret_cast<VOID**>(Types));
  // Leaves before Count is written, so a count is given only together with a filled array.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < Fixture->BlockCount; Index++) {
    (*Types)[Index] = *Fixture->Blocks[Index].Type;
  }
  *Count = Fixture->BlockCount;
  return EFI_SUCCESS;
}

} // namespace

// Shares its index with mAdapters: entry 0 describes instance 0. The block counts are derived from
// the arrays, so a block added to a list above is served without a change here.
const ADAPTER_FIXTURE gTelemetryAdapters[TELEMETRY_ADAPTER_COUNT] = {
    {kFirstAdapterPath, kFirstAdapterBlocks,
     sizeof(kFirstAdapterBlocks) / sizeof(kFirstAdapterBlocks[0])},
    {kSecondAdapterPath, kSecondAdapterBlocks,
     sizeof(kSecondAdapterBlocks) / sizeof(kSecondAdapterBlocks[0])},
};

EFI_STATUS InstallTelemetryAdapterInstances() {
  EFI_STATUS Status = EFI_SUCCESS;
  UINTN Index = 0;
  for (; Index < TELEMETRY_ADAPTER_COUNT && !EFI_ERROR(Status); Index++) {
    ADAPTER_INSTANCE* Adapter = &mAdapters[Index];
    Adapter->Protocol.GetInformation = GetInformation;
    Adapter->Protocol.SetInformation = SetInformation;
    Adapter->Protocol.GetSupportedTypes = GetSupportedTypes;
    Adapter->Fixture = &gTelemetryAdapters[Index];
    Adapter->Handle = nullptr;
    Status = gBS->InstallProtocolInterface(&Adapter->Handle, &gCompanionAdapterInfoProtocol,
                                           EFI_NATIVE_INTERFACE, &Adapter->Protocol);
    if (!EFI_ERROR(Status)) {
      Status = gBS->InstallProtocolInterface(&Adapter->Handle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                             EFI_NATIVE_INTERFACE,
                                             const_cast<UINT8*>(Adapter->Fixture->DevicePath));
      if (EFI_ERROR(Status)) {
        gBS->UninstallProtocolInterface(Adapter->Handle, &gCompanionAdapterInfoProtocol,
                                        &Adapter->Protocol);
      }
    }
  }
  // A failure leaves no instance behind: a driver that fails is unloaded with its tables.
  while (EFI_ERROR(Status) && --Index > 0) {
    ADAPTER_INSTANCE* Adapter = &mAdapters[Index - 1];
    gBS->UninstallProtocolInterface(Adapter->Handle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                    const_cast<UINT8*>(Adapter->Fixture->DevicePath));
    gBS->UninstallProtocolInterface(Adapter->Handle, &gCompanionAdapterInfoProtocol,
                                    &Adapter->Protocol);
  }
  return Status;
}
