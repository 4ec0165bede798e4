// Execution breakpoints through perf events: a breakpoint event with one sample per hit and the
// sample delivered as a SIGTRAP to the thread that hit it.
#include "platform/image_mode/execution_watch.h"

#include <linux/hw_breakpoint.h>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace emu::image_mode {

int WatchExecution(uintptr_t Address) {
  perf_event_attr Attributes;
  std::memset(&Attributes, 0, sizeof(Attributes));
  Attributes.type = PERF_TYPE_BREAKPOINT;
  Attributes.size = sizeof(Attributes);
  Attributes.bp_type = HW_BREAKPOINT_X;
  Attributes.bp_addr = Address;
  Attributes.bp_len = sizeof(long);
  Attributes.sample_period = 1;
  Attributes.sigtrap = 1;
  Attributes.remove_on_exec = 1; // required with sigtrap
  Attributes.inherit = 1;        // application-processor threads start after the watch is set
  Attributes.inherit_thread = 1;
  Attributes.exclude_kernel = 1;
  Attributes.exclude_hv = 1;
  const long Fd = syscall(SYS_perf_event_open, &Attributes, 0, -1, -1, PERF_FLAG_FD_CLOEXEC);
  return Fd < 0 ? -errno : static_cast<int>(Fd);
}

void EndWatch(int Handle) {
  if (Handle >= 0) {
    close(Handle);
  }
}

} // namespace emu::image_mode
