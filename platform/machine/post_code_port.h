// The POST-code port: every value written is logged with its virtual time; a read returns the
// last value written.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/machine/device.h"

namespace emu {

class Machine;

struct PostCode {
  uint8_t Value = 0;
  uint64_t TimeNs = 0;
};

class PostCodePort : public PortDevice {
public:
  explicit PostCodePort(Machine& Owner) : mOwner(Owner) {}

  const std::vector<PostCode>& Codes() const { return mCodes; }

  uint64_t Read(uint16_t, uint8_t Width) override;
  void Write(uint16_t Offset, uint8_t Width, uint64_t Value) override;

private:
  Machine& mOwner;
  std::vector<PostCode> mCodes;
};

} // namespace emu
