// The variadic front ends of the formatting engine: byte sizes in, one FormatCore mode each.
#include "common/format/format_output.h"

// Each function turns a byte size into a count of output characters, wraps its variadic arguments
// in a va_list and returns what FormatList reports. For UCS-2 output the division rounds down, so
// 9 bytes give 4 characters and the odd byte stays unused. The mode bits mark the format string
// and the output as UCS-2 separately; mode 0 means both are 8-bit.
UINTN FormatUcs2(CHAR16* Buffer, UINTN BufferSize, const CHAR16* Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  UINTN Count = FormatList(Buffer, BufferSize / sizeof(CHAR16),
                           FORMAT_MODE_UCS2_FORMAT | FORMAT_MODE_UCS2_OUTPUT, Format, &Arguments);
  va_end(Arguments);
  return Count;
}

UINTN FormatUcs2FromAscii(CHAR16* Buffer, UINTN BufferSize, const CHAR8* Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  UINTN Count =
      FormatList(Buffer, BufferSize / sizeof(CHAR16), FORMAT_MODE_UCS2_OUTPUT, Format, &Arguments);
  va_end(Arguments);
  return Count;
}

UINTN FormatAscii(CHAR8* Buffer, UINTN BufferSize, const CHAR8* Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  UINTN Count = FormatList(Buffer, BufferSize, 0, Format, &Arguments);
  va_end(Arguments);
  return Count;
}
