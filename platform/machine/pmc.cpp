// The PMC mailbox answers a register-read command at once with the register's value from the
// scenario (0 when not given), or with an error or a busy status that never clears.
#include "platform/machine/pmc.h"

namespace emu {
namespace {

constexpr uint64_t kCommand = 0x00;
constexpr uint64_t kStatus = 0x04;
constexpr uint64_t kRequest = 0x80;
constexpr uint64_t kReply = 0x90;
constexpr uint64_t kFunctionDisable = 0x1E44;
constexpr uint32_t kBusy = 1u << 0;
constexpr uint32_t kError = 1u << 1;

} // namespace

uint32_t Pmc::Register(uint64_t Offset) const {
  if (Offset == kStatus) {
    return mStatus;
  }
  if (Offset >= kRequest && Offset < kRequest + 16) {
    return mRequest[(Offset - kRequest) / 4];
  }
  if (Offset >= kReply && Offset < kReply + 16) {
    return mReply[(Offset - kReply) / 4];
  }
  if (Offset == kFunctionDisable) {
    return mFunctionDisable | (mSettings.LanDisabled ? 1u : 0u);
  }
  return 0;
}

uint64_t Pmc::Read(uint64_t Offset, uint8_t Width) {
  return (Register(Offset & ~uint64_t{3}) >> (8 * (Offset & 3))) & AllOnes(Width);
}

void Pmc::Write(uint64_t Offset, uint8_t Width, uint64_t Value) {
  if ((Offset & 3) != 0 || Width != 4) {
    return; // the mailbox takes whole dwords only
  }
  auto Word = static_cast<uint32_t>(Value);
  if (Offset >= kRequest && Offset < kRequest + 16) {
    mRequest[(Offset - kRequest) / 4] = Word;
  } else if (Offset == kFunctionDisable) {
    mFunctionDisable = Word & ~1u; // the LAN bit is strapped
  } else if (Offset == kCommand) {
    PmcCommand Seen{Word, mRequest, false};
    mReply = {};
    if (mSettings.StaysBusy) {
      mStatus = kBusy;
    } else if (mSettings.ErrorOnRead != 0 && mCommands.size() + 1 == mSettings.ErrorOnRead) {
      mStatus = kError;
      Seen.Error = true;
    } else {
      mStatus = 0;
      auto Found = mSettings.Registers.find(mRequest[0]);
      mReply[0] = Found == mSettings.Registers.end() ? 0 : Found->second;
    }
    mCommands.push_back(Seen);
  }
}

} // namespace emu
