// The power-management controller's memory-mapped block at 0xFE000000: the command mailbox
// (command 0x00, status 0x04 with busy bit 0 and error bit 1, request 0x80-0x8C, reply
// 0x90-0x9C) and the function-disable register at 0x1E44 (bit 0: LAN disabled).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/machine/device.h"

namespace emu {

struct PmcSettings {
  bool LanDisabled = false;
  std::map<uint32_t, uint32_t> Registers; // PMC register -> value the mailbox reads
  uint32_t ErrorOnRead = 0;               // 1-based read command that reports an error; 0 none
  bool StaysBusy = false;                 // every command stays busy for good
};

// One mailbox command as the PMC received it.
struct PmcCommand {
  uint32_t Command = 0;
  std::array<uint32_t, 4> Request{};
  bool Error = false;
};

class Pmc : public MmioDevice {
public:
  explicit Pmc(PmcSettings Settings) : mSettings(std::move(Settings)) {}
  uint64_t Read(uint64_t Offset, uint8_t Width) override;
  void Write(uint64_t Offset, uint8_t Width, uint64_t Value) override;
  const std::vector<PmcCommand>& Commands() const { return mCommands; }

private:
  uint32_t Register(uint64_t Offset) const;

  PmcSettings mSettings;
  std::array<uint32_t, 4> mRequest{};
  std::array<uint32_t, 4> mReply{};
  uint32_t mStatus = 0;
  uint32_t mFunctionDisable = 0;
  std::vector<PmcCommand> mCommands;
};

} // namespace emu
