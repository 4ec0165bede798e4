// Rules that only a run of several boots can break, checked by the boot runner and added to each
// boot's trace as breaches: a capsule delivered again in a later boot although nobody handed it
// over again, a reset from the same non-volatile state as the boot before it started from (a
// reset loop that makes no progress), and a capsule file left in the capsule directory after its
// capsule was delivered, without even a try to delete it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/firmware/variable_store.h"
#include "platform/protocols/file_system/volume_image.h"

namespace emu::board {

struct BootResult;

// What one boot starts from: the non-volatile state and what was handed over to it.
struct BootStart {
  const VariableStore* Variables = nullptr;
  std::span<const VolumeImage> Volumes;       // the volumes as the drivers first see them
  std::vector<std::vector<uint8_t>> Handover; // capsule HOBs and files the OS left, as bytes
};

class CrossBootRules {
public:
  // Before the drivers of a boot load.
  void BootStarting(const BootStart& Start);
  // After the boot ended: adds a Breach record to the boot's trace for each rule it broke.
  void BootEnded(BootResult& Boot);

  // The state a boot starts from, without the capsule result records (which every delivery
  // changes whether or not it made progress). Equal fingerprints: equal starting states.
  static uint64_t Fingerprint(const BootStart& Start);

private:
  uint64_t mStart = 0;
  std::optional<uint64_t> mPreviousStart; // of the boot before, when it ended in a reset
  std::vector<std::vector<uint8_t>> mHandover;
  // Capsules delivered by boots that did not lose power: what was delivered, and in which boot.
  std::map<std::string, unsigned> mDelivered;
};

} // namespace emu::board
