// Names of the status values, as the "r" conversion prints them.
#include "common/format/status_text.h"

namespace {

// Success and the warnings, by value.
constexpr const CHAR8* mWarningTexts[] = {
    "Success",
    "Warning Unknown Glyph",
    "Warning Delete Failure",
    "Warning Write Failure",
    "Warning Buffer Too Small",
    "Warning Stale Data",
};

// The errors, by number with the error bit cleared; error 0 has no name.
constexpr const CHAR8* mErrorTexts[] = {
    nullptr,
    "Load Error",
    "Invalid Parameter",
    "Unsupported",
    "Bad Buffer Size",
    "Buffer Too Small",
    "Not Ready",
    "Device Error",
    "Write Protected",
    "Out of Resources",
    "Volume Corrupt",
    "Volume Full",
    "No Media",
    "Media changed",
    "Not Found",
    "Access Denied",
    "No Response",
    "No mapping",
    "Time out",
    "Not started",
    "Already started",
    "Aborted",
    "ICMP Error",
    "TFTP Error",
    "Protocol Error",
    "Incompatible Version",
    "Security Violation",
    "CRC Error",
    "End of Media",
    "Reserved (29)",
    "Reserved (30)",
    "End of File",
    "Invalid Language",
    "Compromised Data",
};

static_assert(sizeof(mWarningTexts) / sizeof(mWarningTexts[0]) == 6);
static_assert(sizeof(mErrorTexts) / sizeof(mErrorTexts[0]) == 34);

} // namespace

const CHAR8* StatusText(EFI_STATUS Status) {
  if (EFI_ERROR(Status)) {
    EFI_STATUS Code = Status & ~EFI_ERROR_BIT;
    return Code < sizeof(mErrorTexts) / sizeof(mErrorTexts[0]) ? mErrorTexts[Code] : nullptr;
  }
  return Status < sizeof(mWarningTexts) / sizeof(mWarningTexts[0]) ? mWarningTexts[Status]
                                                                   : nullptr;
}
