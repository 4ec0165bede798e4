// A real TPM on the board: libtpms, the TPM 2.0 and 1.2 library behind swtpm, run in-process.
// libtpms keeps one TPM in global state, so a process holds one TpmDevice at a time; a second
// one on another thread waits until the first is gone. The permanent (NV) state goes in and out
// as bytes, so a board carries it from boot to boot as a real TPM keeps its NV memory.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace emu {

enum class TpmFamily { Tpm20, Tpm12 };

class TpmDevice {
public:
  // Powers the TPM on from its permanent state; an empty state is a TPM as it leaves the
  // factory (made once per process and family, then copied). Not started: the first command is
  // the family's startup.
  TpmDevice(TpmFamily Family, std::vector<uint8_t> PermanentState);
  ~TpmDevice();
  TpmDevice(const TpmDevice&) = delete;
  TpmDevice& operator=(const TpmDevice&) = delete;

  TpmFamily Family() const { return mFamily; }
  // Runs one command (its whole byte stream) and returns the response; empty when the library
  // refused the command outright.
  std::vector<uint8_t> Execute(std::span<const uint8_t> Command);
  // Turns the TPM off and on again with the permanent state it has now (what a platform reset
  // does); the next command is again the startup.
  void PowerCycle();
  // The permanent state as the TPM last stored it.
  std::vector<uint8_t> PermanentState() const;

private:
  void PowerOn();

  std::unique_lock<std::mutex> mHold;
  TpmFamily mFamily;
};

} // namespace emu
