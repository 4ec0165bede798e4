// The busy-wait watchdog, wired to the firmware core's end of the boot.
#include "platform/machine/runaway_watchdog.h"

#include "platform/firmware/firmware.h"

namespace emu {

void EndBootOnRunaway(Machine& Hardware, Firmware& Boot, uint64_t LimitNs) {
  Hardware.SetRunawayLimit(LimitNs, [&Boot] {
    ResetRecord Record;
    Record.PowerLoss = true;
    Record.Service = kRunawayService;
    Record.Status = EFI_TIMEOUT;
    Record.Data = u"a busy-wait did not end";
    Boot.EndBoot(std::move(Record));
  });
}

} // namespace emu
