// A programming-error check for driver code: aborts the host build with the failed condition and
// its place, and compiles to nothing in the images, which have nowhere to report it.
#pragma once

#if defined(DXE_HOST_BUILD)
#include <cstdio>
#include <cstdlib>
#define DXE_PRECONDITION(Condition)                                                                \
  do {                                                                                             \
    if (!(Condition)) {                                                                            \
      std::fprintf(stderr, "%s:%d: precondition failed: %s\n", __FILE__, __LINE__, #Condition);    \
      std::abort();                                                                                \
    }                                                                                              \
  } while (0)
#else
#define DXE_PRECONDITION(Condition)                                                                \
  do {                                                                                             \
  } while (0)
#endif
