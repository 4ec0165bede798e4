// Builds and stores one result record: the record header, the payload's identity, the capsule
// file's name and the device-path text of the instance the payload was meant for.
#include "capsule/capsule_result.h"

#include "capsule/fmp_instances.h"
#include "capsule/ucs2_text.h"
#include "common/base/memory.h"
#include "common/firmware_services/protocols/device_path_to_text.h"
#include "common/firmware_services/services.h"
#include "common/format/format.h"
#include "common/helpers/pool.h"

// Characters of a record name without its NUL ("Capsule0000").
static constexpr UINTN RECORD_NAME_CHARACTERS = 11;
// Longest file name or target text a record carries; a longer text is left out.
static constexpr UINTN RECORD_TEXT_MAX = 0x8000;

// Returns 0x10, one past the largest digit, for anything that is not a hex digit. The NUL gives it
// too, so a loop testing for less than 0x10 stops at the end of the text.
static UINT32 HexDigit(CHAR16 C) {
  if (C >= u'0' && C <= u'9') {
    return C - u'0';
  }
  if (C >= u'A' && C <= u'F') {
    return C - u'A' + 10;
  }
  if (C >= u'a' && C <= u'f') {
    return C - u'a' + 10;
  }
  return 0x10;
}

// LastName needs seven characters before its NUL, as parsing starts behind them unchecked.
// "Capsule0041" is read as 0x41 and gives 0x42; a name with no digits there reads as 0 and gives
// 1.
UINT16 NextCapsuleResultIndex(const CHAR16* LastName) {
  const CHAR16* Text = LastName + 7; // after "Capsule"
  while (*Text == u' ' || *Text == u'\t') {
    Text++;
  }
  // Leading zeros are dropped, and an x right after one counts as a 0x prefix, so "0041" and
  // "0x41" both go on from the 4.
  while (*Text == u'0') {
    Text++;
    if (*Text == u'x' || *Text == u'X') {
      Text++;
      break;
    }
  }
  UINT16 Number = 0;
  for (; HexDigit(*Text) < 0x10; Text++) {
    Number = static_cast<UINT16>((Number << 4) | HexDigit(*Text));
  }
  // The sum is taken in 32 bits, so 0xFFFF becomes 0x10000 and meets the limit like any other
  // large number; 0x64 becomes 101 and so gives 0.
  UINT32 Next = static_cast<UINT32>(Number) + 1;
  return Next > CAPSULE_RESULT_MAX_INDEX ? 0 : static_cast<UINT16>(Next);
}

static UINT16 RecordIndex() {
  // One character longer than what is read and zeroed, so a shorter stored value is still
  // NUL-ended when it is parsed.
  CHAR16 Last[RECORD_NAME_CHARACTERS + 1] = {};
  UINTN Size = RECORD_NAME_CHARACTERS * sizeof(CHAR16);
  // If the variable is absent, unreadable or longer than 22 bytes, numbering starts again at 0.
  if (EFI_ERROR(gRT->GetVariable(u"CapsuleLast", &EFI_CAPSULE_REPORT_GUID, nullptr, &Size, Last))) {
    return 0;
  }
  Last[RECORD_NAME_CHARACTERS] = 0;
  return NextCapsuleResultIndex(Last);
}

// Device-path text of the first instance that matches the payload, as pool text, or none.
static CHAR16* TargetText(const FMP_PAYLOAD* Payload) {
  UINTN Position = 0;
  EFI_HANDLE Handle =
      FindFmpInstance(&Position, &Payload->UpdateImageTypeId, Payload->UpdateHardwareInstance);
  VOID* Path;
  VOID* ToText;
  if (Handle == nullptr ||
      EFI_ERROR(gBS->HandleProtocol(Handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &Path)) ||
      EFI_ERROR(gBS->LocateProtocol(&EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID, nullptr, &ToText))) {
    return nullptr;
  }
  // Both flags FALSE ask for the full, parseable text without shortcuts. The protocol allocates
  // it, so the caller has to free it.
  return static_cast<EFI_DEVICE_PATH_TO_TEXT_PROTOCOL*>(ToText)->ConvertDevicePathToText(
      static_cast<EFI_DEVICE_PATH_PROTOCOL*>(Path), FALSE, FALSE);
}

VOID RecordCapsuleResult(const EFI_CAPSULE_HEADER* Capsule, const FMP_PAYLOAD* Payload,
                         UINTN PayloadIndex, EFI_STATUS Status, const CHAR16* FileName) {
  UINT16 Index = RecordIndex();
  EFI_TIME Time;
  if (EFI_ERROR(gRT->GetTime(&Time, nullptr))) {
    ZeroMem(&Time, sizeof(Time));
  }
  CHAR16* Target = TargetText(Payload);
  UINTN NameLength = Ucs2LengthBounded(FileName, RECORD_TEXT_MAX);
  UINTN TargetLength = Ucs2LengthBounded(Target, RECORD_TEXT_MAX);
  if (NameLength == RECORD_TEXT_MAX) {
    NameLength = 0;
  }
  if (TargetLength == RECORD_TEXT_MAX) {
    TargetLength = 0; // no NUL where a text could end: not trusted
  }
  UINTN Fixed =
      sizeof(EFI_CAPSULE_RESULT_VARIABLE_HEADER) + sizeof(EFI_CAPSULE_RESULT_VARIABLE_FMP);
  UINTN TotalSize = Fixed + (NameLength + 1 + TargetLength + 1) * sizeof(CHAR16);
  UINT8* Record = static_cast<UINT8*>(PoolAllocateZeroed(TotalSize));
  if (Record == nullptr) {
    PoolFree(Target);
    return;
  }
  auto* Header = reinterpret_cast<EFI_CAPSULE_RESULT_VARIABLE_HEADER*>(Record);
  Header->VariableTotalSize = static_cast<UINT32>(TotalSize);
  // the capsule lies wherever its source put it, aligned or not: copied as bytes
  CopyMem(&Header->CapsuleGuid,
          reinterpret_cast<const UINT8*>(Capsule) + offsetof(EFI_CAPSULE_HEADER, CapsuleGuid),
          sizeof(EFI_GUID));
  CopyMem(&Header->CapsuleProcessed, &Time, sizeof(EFI_TIME));
  Header->CapsuleStatus = Status;
  auto* Fmp = reinterpret_cast<EFI_CAPSULE_RESULT_VARIABLE_FMP*>(Record + sizeof(*Header));
  Fmp->Version = EFI_CAPSULE_RESULT_VARIABLE_FMP_VERSION;
  Fmp->PayloadIndex = static_cast<UINT8>(PayloadIndex);
  Fmp->UpdateImageIndex = Payload->UpdateImageIndex;
  CopyMem(&Fmp->UpdateImageTypeId, &Payload->UpdateImageTypeId, sizeof(EFI_GUID));
  // the texts' NULs come from the zeroed record
  CopyMem(Record + Fixed, FileName, NameLength * sizeof(CHAR16));
  CopyMem(Record + Fixed + (NameLength + 1) * sizeof(CHAR16), Target,
          TargetLength * sizeof(CHAR16));
  PoolFree(Target);

  CHAR16 Name[RECORD_NAME_CHARACTERS + 1];
  FormatUcs2FromAscii(Name, sizeof(Name), "Capsule%4X", Index);
  UINT32 Attributes =
      EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  if (!EFI_ERROR(gRT->SetVariable(Name, &EFI_CAPSULE_REPORT_GUID, Attributes, TotalSize, Record))) {
    gRT->SetVariable(u"CapsuleLast", &EFI_CAPSULE_REPORT_GUID, Attributes,
                     RECORD_NAME_CHARACTERS * sizeof(CHAR16), Name);
  }
  PoolFree(Record);
}
