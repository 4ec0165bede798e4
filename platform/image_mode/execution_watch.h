// Hardware execution breakpoints for instructions that do not fault in user mode: each is a
// debug register of this thread (and of the threads it starts later), reported as a synchronous
// SIGTRAP with the instruction not yet run. The processor has four.
#pragma once

#include <cstdint>

namespace emu::image_mode {

// A handle for the watch, or -errno (ENOSPC: no debug register left; others: the system offers
// no hardware breakpoints to this process).
int WatchExecution(uintptr_t Address);
void EndWatch(int Handle);

} // namespace emu::image_mode
