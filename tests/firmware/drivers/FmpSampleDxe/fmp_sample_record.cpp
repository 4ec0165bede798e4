// The record of one received image: its size, index, CRC-32 and leading bytes, in the next free
// "FmpSampleImage####" variable, so that a later boot can check what was delivered.
#include "common/base/memory.h"
#include "common/firmware_services/board_guids.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/drivers/FmpSampleDxe/fmp_sample.h"
#include "tests/firmware/drivers/FmpSampleDxe/fmp_sample_internal.h"

namespace {

// Stores one received image as a variable made of a fixed header and the image's leading bytes.
// WriteImageRecord finds a free number, computes the checksum, builds the record in pool memory
// and writes it. The number is not reserved between the search and the write; SetVariable is what
// claims it. Boot services supply the checksum and the memory, so this has to run before
// ExitBootServices.
constexpr UINT32 kRecordAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr CHAR16 kNamePrefix[] = u"FmpSampleImage";
// The array size counts the terminator, hence the subtraction: 15 - 1 = 14 characters.
constexpr UINTN kPrefixChars = sizeof(kNamePrefix) / sizeof(CHAR16) - 1;

// "FmpSampleImage" and four upper-case hex digits.
VOID RecordName(UINTN Number, CHAR16 (&Name)[kPrefixChars + 5]) {
  CopyMem(Name, kNamePrefix, kPrefixChars * sizeof(CHAR16));
  for (UINTN Digit = 0; Digit < 4; Digit++) {
    const UINTN Nibble = (Number >> (12 - 4 * Digit)) & 0xF;
    // For Number 0x2B the nibbles are 0, 0, 2 and 11, and 11 becomes 'A' + 1, giving "002B".
    Name[kPrefixChars + Digit] =
        static_cast<CHAR16>(Nibble < 10 ? u'0' + Nibble : u'A' + Nibble - 10);
  }
  Name[kPrefixChars + 4] = 0;
}

// The first number whose variable does not exist yet.
EFI_STATUS FreeRecordNumber(UINTN* Number) {
  CHAR16 Name[kPrefixChars + 5];
  for (UINTN Candidate = 0; Candidate < FMP_SAMPLE_MAX_RECORDS; Candidate++) {
    RecordName(Candidate, Name);
    // With a size of 0 an existing variable answers EFI_BUFFER_TOO_SMALL, so its presence shows
    // without reading its data.
    UINTN Size = 0;
    const EFI_STATUS Status =
        gRT->GetVariable(Name, &gFmpSampleRecordVariableGuid, nullptr, &Size, nullptr);
    if (Status == EFI_NOT_FOUND) {
      *Number = Candidate;
      return EFI_SUCCESS;
    }
    // Any other status says nothing about whether the number is free, so the search stops instead
    // of risking an overwrite.
    if (Status != EFI_BUFFER_TOO_SMALL && Status != EFI_SUCCESS) {
      return Status;
    }
  }
  // Reached when all numbers from 0000 to 00FF are taken; old records are not replaced.
  return EFI_OUT_OF_RESOURCES;
}

} // namespace

EFI_STATUS WriteImageRecord(UINT8 ImageIndex, const VOID* Image, UINTN ImageSize,
                            BOOLEAN VendorCode) {
  UINTN Number = 0;
  EFI_STATUS Status = FreeRecordNumber(&Number);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT32 Crc = 0;
  // CalculateCrc32 rejects a size of 0, so an empty image keeps the checksum 0.
  if (ImageSize != 0) {
    Status = gBS->CalculateCrc32(Image, ImageSize, &Crc);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // An image of 1500 bytes keeps 1024, making a 1048-byte record, while ImageSize and the CRC
  // still describe all 1500.
  const UINT32 Stored = ImageSize < FMP_SAMPLE_STORED_BYTES_MAX ? static_cast<UINT32>(ImageSize)
                                                                : FMP_SAMPLE_STORED_BYTES_MAX;
  const UINTN RecordSize = sizeof(FMP_SAMPLE_IMAGE_RECORD) + Stored;
  UINT8* Record = nullptr;
  Status = gBS->AllocatePool(EfiBootServicesData, RecordSize, reinterpret_cast<VOID**>(&Record));
  if (EFI_ERROR(Status)) {
    return EFI_OUT_OF_RESOURCES;
  }
  FMP_SAMPLE_IMAGE_RECORD Header = {};
  Header.Version = FMP_SAMPLE_RECORD_VERSION;
  Header.ImageIndex = ImageIndex;
  Header.VendorCode = VendorCode ? 1 : 0;
  Header.ImageSize = ImageSize;
  Header.ImageCrc32 = Crc;
  Header.StoredBytes = Stored;
  CopyMem(Record, &Header, sizeof(Header));
  // Stored is 0 for an empty image, so a null Image is not read.
  CopyMem(Record + sizeof(Header), Image, Stored);
  CHAR16 Name[kPrefixChars + 5];
  RecordName(Number, Name);
  Status =
      gRT->SetVariable(Name, &gFmpSampleRecordVariableGuid, kRecordAttributes, RecordSize, Record);
  // Freed whether or not the write succeeded; Status still carries the result of SetVariable.
  gBS->FreePool(Record);
  return Status;
}
