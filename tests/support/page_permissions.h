// What the host's page tables say of an address: the permissions /proc/self/maps gives for the
// page that holds it, so that tests can see how a loaded image's sections were protected.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace pe_test {

// "r-x", "rw-", "r--" and the like, or "unmapped".
inline std::string PagePermissions(const void* Address) {
  const auto Value = reinterpret_cast<uintptr_t>(Address);
  std::ifstream Maps("/proc/self/maps");
  std::string Line;
  while (std::getline(Maps, Line)) {
    unsigned long Start = 0;
    unsigned long End = 0;
    char Permissions[5] = {};
    if (std::sscanf(Line.c_str(), "%lx-%lx %4s", &Start, &End, Permissions) == 3 &&
        Value >= Start && Value < End) {
      return std::string(Permissions, 3);
    }
  }
  return "unmapped";
}

} // namespace pe_test
