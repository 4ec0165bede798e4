// The variable services as a platform with a hardware-error-record store offers them: HwErrRec####
// under the hardware-error vendor GUID with attributes 0xF are kept as ordinary non-volatile
// variables under the store's own GUID; every other variable goes to the firmware unchanged.
#include "common/base/memory.h"
#include "common/firmware_services/layouts/cper.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/drivers/HwErrRecStoreDxe/hw_err_rec_store.h"

// Swaps service pointers for wrappers that log a call, forward it through the pointer saved in
// mFirmware and log the answer. The variable wrappers also translate: a record's vendor GUID and
// attribute bit are exchanged for the store's on the way in and put back on the way out, so
// callers never see the stored form. The Wrap functions fill mFirmware, and the exit probe calls
// through it directly, so its own calls are not listed.
FIRMWARE_SERVICES mFirmware = {};

namespace {

constexpr UINT32 kRecordAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                     EFI_VARIABLE_RUNTIME_ACCESS |
                                     EFI_VARIABLE_HARDWARE_ERROR_RECORD;
// 0xF without the record bit, 0x8, leaves 0x7.
constexpr UINT32 kStoredAttributes = kRecordAttributes & ~EFI_VARIABLE_HARDWARE_ERROR_RECORD;
constexpr CHAR16 kRecordPrefix[] = u"HwErrRec";

// A macro, because the return address must be that of the wrapper using it; a helper function of
// its own could yield an address inside the wrapper instead of the caller's.
#define CALLER() reinterpret_cast<UINT64>(__builtin_return_address(0))

BOOLEAN IsHexDigit(CHAR16 Char) {
  return (Char >= u'0' && Char <= u'9') || (Char >= u'A' && Char <= u'F');
}

// HwErrRec followed by four upper-case hexadecimal digits.
BOOLEAN IsRecordName(const CHAR16* Name) {
  if (Name == nullptr) {
    return FALSE;
  }
  // Index runs on from the prefix into the digits: 0 to 7 match HwErrRec, 8 to 11 are digits and
  // 12 must be the terminator. A short name fails at its own terminator, so nothing behind it is
  // read.
  UINTN Index = 0;
  for (; kRecordPrefix[Index] != 0; Index++) {
    if (Name[Index] != kRecordPrefix[Index]) {
      return FALSE;
    }
  }
  for (UINTN Digit = 0; Digit < 4; Digit++, Index++) {
    if (!IsHexDigit(Name[Index])) {
      return FALSE;
    }
  }
  return Name[Index] == 0 ? TRUE : FALSE;
}

BOOLEAN IsRecordGuid(const EFI_GUID* Guid) {
  return Guid != nullptr && CompareGuid(Guid, &EFI_HARDWARE_ERROR_VARIABLE);
}

EFI_STATUS SetRecord(const CHAR16* Name, const EFI_GUID* Guid, UINT32 Attributes, UINTN DataSize,
                     const VOID* Data) {
  // Both marks are required here, although either one brings a call to this function: the record
  // attribute under another GUID is refused, and so is another name under the record GUID.
  if (!IsRecordGuid(Guid) || !IsRecordName(Name)) {
    return EFI_INVALID_PARAMETER;
  }
  // A deletion need not carry the full attributes: size 0 or attributes 0 passes, while a write
  // with 0x7 under the record GUID is refused.
  const BOOLEAN Deleting = DataSize == 0 || Attributes == 0;
  if (!Deleting && Attributes != kRecordAttributes) {
    return EFI_INVALID_PARAMETER;
  }
  return mFirmware.SetVariable(Name, &HW_ERR_REC_STORE_VARIABLE_GUID,
                               Attributes & ~EFI_VARIABLE_HARDWARE_ERROR_RECORD, DataSize, Data);
}

EFI_STATUS EFIAPI StoreGetVariableCall(const CHAR16* Name, const EFI_GUID* Guid, UINT32* Attributes,
                                       UINTN* DataSize, VOID* Data) {
  STORE_LOG_CALL* Call = LogCallStart(StoreGetVariable, Name, 0, 0, CALLER());
  EFI_STATUS Status;
  // The name is not checked on reads; SetRecord has already kept other names from being written
  // through this path.
  if (IsRecordGuid(Guid)) {
    Status =
        mFirmware.GetVariable(Name, &HW_ERR_REC_STORE_VARIABLE_GUID, Attributes, DataSize, Data);
    // The firmware reports the stored 0x7, which the caller must see as 0xF. A call that only asks
    // for the size gets the bit too.
    if (Attributes != nullptr && (Status == EFI_SUCCESS || Status == EFI_BUFFER_TOO_SMALL)) {
      *Attributes |= EFI_VARIABLE_HARDWARE_ERROR_RECORD;
    }
  } else {
    Status = mFirmware.GetVariable(Name, Guid, Attributes, DataSize, Data);
  }
  LogCallEnd(Call, Status);
  return Status;
}

EFI_STATUS EFIAPI StoreSetVariableCall(const CHAR16* Name, const EFI_GUID* Guid, UINT32 Attributes,
                                       UINTN DataSize, const VOID* Data) {
  STORE_LOG_CALL* Call = LogCallStart(StoreSetVariable, Name, Attributes, DataSize, CALLER());
  EFI_STATUS Status = IsRecordGuid(Guid) || (Attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0
                          ? SetRecord(Name, Guid, Attributes, DataSize, Data)
                          : mFirmware.SetVariable(Name, Guid, Attributes, DataSize, Data);
  LogCallEnd(Call, Status);
  return Status;
}

// Records are listed under the hardware-error vendor GUID, and a walk handed that GUID back goes
// on from the store's own name for it.
EFI_STATUS EFIAPI StoreGetNextVariableNameCall(UINTN* NameSize, CHAR16* Name, EFI_GUID* Guid) {
  STORE_LOG_CALL* Call = LogCallStart(StoreGetNextVariableName, nullptr, 0, 0, CALLER());
  const BOOLEAN FromRecord = IsRecordGuid(Guid);
  // Guid is both input and output. The firmware knows the previous variable only under the store's
  // GUID, so the record GUID would not match a position in its walk.
  if (FromRecord) {
    *Guid = HW_ERR_REC_STORE_VARIABLE_GUID;
  }
  EFI_STATUS Status = mFirmware.GetNextVariableName(NameSize, Name, Guid);
  // A found record is renamed for the caller. When the call fails, for instance with a name buffer
  // too small, the GUID replaced above is put back, so that the caller can retry with the same
  // position.
  if (Status == EFI_SUCCESS && CompareGuid(Guid, &HW_ERR_REC_STORE_VARIABLE_GUID)) {
    *Guid = EFI_HARDWARE_ERROR_VARIABLE;
  } else if (Status != EFI_SUCCESS && FromRecord) {
    *Guid = EFI_HARDWARE_ERROR_VARIABLE;
  }
  LogCallEnd(Call, Status);
  return Status;
}

// Hardware error records share the non-volatile store, so they get its answer.
EFI_STATUS EFIAPI StoreQueryVariableInfoCall(UINT32 Attributes, UINT64* MaximumStorage,
                                             UINT64* RemainingStorage, UINT64* MaximumSize) {
  STORE_LOG_CALL* Call = LogCallStart(StoreQueryVariableInfo, nullptr, Attributes, 0, CALLER());
  EFI_STATUS Status;
  if ((Attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0) {
    // The other three attributes must come with the record bit: 0xF is asked of the firmware as
    // 0x7, but 0x9 is refused without asking it.
    Status = (Attributes & kStoredAttributes) != kStoredAttributes
                 ? EFI_INVALID_PARAMETER
                 : mFirmware.QueryVariableInfo(Attributes & ~EFI_VARIABLE_HARDWARE_ERROR_RECORD,
                                               MaximumStorage, RemainingStorage, MaximumSize);
  } else {
    Status = mFirmware.QueryVariableInfo(Attributes, MaximumStorage, RemainingStorage, MaximumSize);
  }
  LogCallEnd(Call, Status);
  return Status;
}

EFI_STATUS EFIAPI StoreGetTimeCall(EFI_TIME* Time, EFI_TIME_CAPABILITIES* Capabilities) {
  STORE_LOG_CALL* Call = LogCallStart(StoreGetTime, nullptr, 0, 0, CALLER());
  EFI_STATUS Status = mFirmware.GetTime(Time, Capabilities);
  LogCallEnd(Call, Status);
  return Status;
}

EFI_STATUS EFIAPI StoreLocateProtocolCall(const EFI_GUID* Protocol, VOID* Registration,
                                          VOID** Interface) {
  STORE_LOG_CALL* Call = LogCallStart(StoreLocateProtocol, nullptr, 0, 0, CALLER());
  EFI_STATUS Status = mFirmware.LocateProtocol(Protocol, Registration, Interface);
  LogCallEnd(Call, Status);
  return Status;
}

EFI_STATUS EFIAPI StoreAllocatePoolCall(EFI_MEMORY_TYPE Type, UINTN Size, VOID** Buffer) {
  // The requested size goes into the entry's DataSize.
  STORE_LOG_CALL* Call = LogCallStart(StoreAllocatePool, nullptr, 0, Size, CALLER());
  EFI_STATUS Status = mFirmware.AllocatePool(Type, Size, Buffer);
  LogCallEnd(Call, Status);
  return Status;
}

EFI_STATUS EFIAPI StoreFreePoolCall(VOID* Buffer) {
  STORE_LOG_CALL* Call = LogCallStart(StoreFreePool, nullptr, 0, 0, CALLER());
  EFI_STATUS Status = mFirmware.FreePool(Buffer);
  LogCallEnd(Call, Status);
  return Status;
}

EFI_STATUS EFIAPI StoreRscUnregisterCall(EFI_RSC_HANDLER_CALLBACK Callback) {
  STORE_LOG_CALL* Call = LogCallStart(StoreRscUnregister, nullptr, 0, 0, CALLER());
  EFI_STATUS Status = mFirmware.RscUnregister(Callback);
  LogCallEnd(Call, Status);
  return Status;
}

// A changed service table carries a new CRC32 of its header.
VOID Reseal(EFI_TABLE_HEADER* Header) {
  // The checksum covers its own field, which has to count as zero during the calculation. The
  // result goes through a local variable so that the field stays zero until the sum is complete.
  Header->CRC32 = 0;
  UINT32 Crc = 0;
  gBS->CalculateCrc32(Header, Header->HeaderSize, &Crc);
  Header->CRC32 = Crc;
}

} // namespace

// The firmware's pointers are saved before the table changes, since a wrapper can be called as
// soon as it is in place. Run this once only: a second run would save the wrappers as the
// originals, and each would then call itself without end.
VOID WrapRuntimeServices() {
  mFirmware.GetVariable = gRT->GetVariable;
  mFirmware.GetNextVariableName = gRT->GetNextVariableName;
  mFirmware.SetVariable = gRT->SetVariable;
  mFirmware.QueryVariableInfo = gRT->QueryVariableInfo;
  mFirmware.GetTime = gRT->GetTime;
  gRT->GetVariable = StoreGetVariableCall;
  gRT->GetNextVariableName = StoreGetNextVariableNameCall;
  gRT->SetVariable = StoreSetVariableCall;
  gRT->QueryVariableInfo = StoreQueryVariableInfoCall;
  gRT->GetTime = StoreGetTimeCall;
  // Comes after the last pointer change, because the checksum covers the pointers as well as the
  // header.
  Reseal(&gRT->Hdr);
}

// Has to run before PrepareExitProbe, which allocates through the AllocatePool pointer saved here.
// The once-only rule of WrapRuntimeServices holds here too.
VOID WrapBootServices() {
  mFirmware.LocateProtocol = gBS->LocateProtocol;
  mFirmware.AllocatePool = gBS->AllocatePool;
  mFirmware.FreePool = gBS->FreePool;
  gBS->LocateProtocol = StoreLocateProtocolCall;
  gBS->AllocatePool = StoreAllocatePoolCall;
  gBS->FreePool = StoreFreePoolCall;
  Reseal(&gBS->Hdr);
}

// Changes the protocol's interface in place, so callers that already hold the pointer reach the
// wrapper as well. There is no table header to reseal.
VOID WrapRscUnregister(EFI_RSC_HANDLER_PROTOCOL* Rsc) {
  mFirmware.RscUnregister = Rsc->Unregister;
  Rsc->Unregister = StoreRscUnregisterCall;
}
