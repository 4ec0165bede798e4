// printf-style text for the platform's trace details and error messages.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace emu {

[[gnu::format(printf, 1, 2)]] inline std::string Text(const char* Format, ...) {
  va_list Arguments;
  va_start(Arguments, Format);
  char Buffer[256];
  int Length = std::vsnprintf(Buffer, sizeof Buffer, Format, Arguments);
  va_end(Arguments);
  return Length < 0 ? std::string()
                    : std::string(Buffer, std::min<size_t>(Length, sizeof Buffer - 1));
}

} // namespace emu
