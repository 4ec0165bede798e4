// The console part of the firmware core: the system table's text output, captured as text, and
// its text input, read from a script of keys that become available at chosen virtual times.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "common/firmware_services/efi_system_table.h"

namespace emu {

class Core;

class ConsoleService {
public:
  explicit ConsoleService(Core& Owner) : mCore(Owner) {}

  // Installs the console protocols on their handle and puts them in the system table.
  void SetUp();
  EFI_STATUS OutputString(const CHAR16* Text);
  EFI_STATUS ReadKeyStroke(EFI_INPUT_KEY* Key);
  void QueueKey(EFI_INPUT_KEY Key, uint64_t AtNs);
  // Puts the console input into the system table, or takes it out (a console not yet connected);
  // its protocols stay installed on their handle.
  void ConnectInput(bool Connected);
  const std::u16string& Output() const { return mOutput; }

private:
  struct TimedKey {
    EFI_INPUT_KEY Key{};
    uint64_t AtNs = 0;
  };
  void PollForKey(); // WaitForKey's check

  Core& mCore;
  std::u16string mOutput;
  std::deque<TimedKey> mKeys;
  uint64_t mFruitlessKeyPolls = 0; // WaitForKey checks in a row with no key to come
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL mConOut{};
  SIMPLE_TEXT_OUTPUT_MODE mConOutMode{};
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL mConIn{};
  EFI_HANDLE mHandle = nullptr;
};

} // namespace emu
