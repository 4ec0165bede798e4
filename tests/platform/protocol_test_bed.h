// A small bed for platform-protocol tests: a clock, a trace and buffers of exact size that the
// protocols see as the firmware's known buffers, so that any read past one shows.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "platform/firmware/trace.h"
#include "platform/protocols/protocol_environment.h"

namespace emu {

class ProtocolTestBed {
public:
  VirtualClock Clock;
  Trace Log{Clock};

  ProtocolEnvironment Environment() {
    ProtocolEnvironment Environment;
    Environment.Log = &Log;
    Environment.KnownBuffer = [this](const void* Pointer) -> std::span<const uint8_t> {
      auto Address = static_cast<const uint8_t*>(Pointer);
      for (const auto& Buffer : mBuffers) {
        if (Address >= Buffer->data() && Address < Buffer->data() + Buffer->size()) {
          return {Address, static_cast<size_t>(Buffer->data() + Buffer->size() - Address)};
        }
      }
      return {};
    };
    return Environment;
  }

  // A heap buffer holding exactly these bytes.
  uint8_t* Buffer(std::span<const uint8_t> Bytes) {
    mBuffers.push_back(std::make_unique<std::vector<uint8_t>>(Bytes.begin(), Bytes.end()));
    return mBuffers.back()->data();
  }
  uint8_t* Buffer(std::initializer_list<uint8_t> Bytes) {
    return Buffer(std::span<const uint8_t>(Bytes.begin(), Bytes.size()));
  }

private:
  std::vector<std::unique_ptr<std::vector<uint8_t>>> mBuffers;
};

} // namespace emu
