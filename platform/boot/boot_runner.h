// Boots a scenario: for each boot a fresh firmware core, machine and platform protocols, fresh
// copies of both drivers, and the boot timeline from driver load to the virtual-address change.
// Non-volatile variables carry over from boot to boot. This is the API scenario tests use:
//
//   emu::board::BootRunner Runner(Scenario, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
//   emu::board::BootResult Boot = Runner.Boot();   // or Runner.BootAll() for every boot
//   Boot.Records, Boot.Smbios, Boot.PostCodes, Boot.Reset, Boot.Variables ...
//   Boot.CallbacksOf("PublishPlatformFvi")          // the runs of one notify function
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/boot/cross_boot_rules.h"
#include "platform/boot/scenario.h"
#include "platform/firmware/firmware.h"
#include "platform/firmware/trace.h"
#include "platform/firmware/variable_store.h"

namespace emu::board {

struct DriverPaths {
  std::string Board;   // BoardInitDxe shared object
  std::string Capsule; // DiskCapsuleDxe shared object
};

// One step of the timeline and the trace records it produced: Records[FirstRecord, EndRecord).
struct TimelineStep {
  std::string Name;
  uint64_t StartNs = 0;
  uint64_t EndNs = 0;
  size_t FirstRecord = 0;
  size_t EndRecord = 0;
};

struct SmbiosStructure {
  uint16_t Handle = 0;
  std::vector<uint8_t> Bytes; // formatted area and string set, as stored
  TraceOrigin AddedBy;
};

struct PostCodeWrite {
  uint8_t Value = 0;
  uint64_t TimeNs = 0;
};

struct StatusCodeReported {
  uint32_t CodeType = 0;
  uint32_t Value = 0;
  size_t HandlersCalled = 0;
  uint64_t TimeNs = 0;
};

struct BootResult {
  unsigned Index = 0; // 0 for the first boot
  std::vector<TimelineStep> Steps;
  std::vector<TraceRecord> Records;
  std::vector<PostCodeWrite> PostCodes;
  std::vector<StatusCodeReported> StatusCodes; // reports through the status-code router
  std::vector<SmbiosStructure> Smbios;         // the table at the end of the boot, in table order
  std::vector<uint8_t> SmbiosDump; // the table as a dmidecode binary dump; empty: no table
  std::vector<Variable> Variables; // every variable at the end: non-volatile, then volatile
  std::vector<ImageInfo> Images;
  std::optional<ResetRecord> Reset; // what ended the boot early
  uint64_t EndNs = 0;               // virtual time when the boot ended
  PartStore Parts; // what device models observed, each in its own type, for reports and exports

  // The records of one kind, or of one step.
  std::vector<TraceRecord> Of(TraceKind Kind) const;
  const TimelineStep* Step(std::string_view Name) const;
  // The function's own name from a trace name such as "BoardInitDxe:PublishPlatformFvi"; a name
  // the firmware could not resolve ("BoardInitDxe+0x13d0") is returned as it stands.
  static std::string FunctionName(const std::string& CodeName);
  // The CallbackRun records of one notify function, by its name, e.g. "PublishPlatformFvi".
  std::vector<TraceRecord> CallbacksOf(std::string_view Function) const;
};

class BootRunner {
public:
  BootRunner(Scenario Board, DriverPaths Drivers);

  // Called after each timeline step with the live firmware, for tests that look inside a boot.
  using StepHook = std::function<void(Firmware& Core, const TimelineStep& Step)>;
  void OnStep(StepHook Hook) { mHook = std::move(Hook); }

  // Runs the next boot. Past the scenario's last boot description, the last one repeats.
  BootResult Boot();
  // Runs Count boots (0: as many as the scenario describes).
  std::vector<BootResult> BootAll(unsigned Count = 0);

  VariableStore& Variables() { return mStore; }
  const Scenario& Board() const { return mBoard; }

private:
  Scenario mBoard;
  DriverPaths mDrivers;
  VariableStore mStore;
  PartStore mCarried; // what board parts keep from boot to boot
  unsigned mNext = 0;
  StepHook mHook;
  CrossBootRules mRules;
  // Capsules UpdateCapsule kept in memory that a warm reset ended the boot with: the next boot's
  // capsule HOBs.
  std::vector<std::vector<uint8_t>> mPersistedCapsules;
};

// The driver shared objects of a build: <dir>/BoardInitDxe.so and <dir>/DiskCapsuleDxe.so.
DriverPaths DriversIn(const std::string& Directory);
// The shipped images of a build, booted as they are (image mode): <dir>/BoardInitDxe.efi and
// <dir>/DiskCapsuleDxe.efi, each with its link map beside it.
DriverPaths ImagesIn(const std::string& Directory);

} // namespace emu::board
