// The POST-code port log.
#include "platform/machine/post_code_port.h"

#include "platform/machine/machine.h"

namespace emu {

uint64_t PostCodePort::Read(uint16_t, uint8_t Width) {
  return mCodes.empty() ? AllOnes(Width) : mCodes.back().Value;
}

// The port is one byte wide: a wider write logs its low byte, as the port latches only that.
void PostCodePort::Write(uint16_t Offset, uint8_t, uint64_t Value) {
  if (Offset == 0) {
    mCodes.push_back({static_cast<uint8_t>(Value), mOwner.Clock().Nanoseconds()});
  }
}

} // namespace emu
