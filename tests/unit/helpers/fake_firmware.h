// A small stand-in for the firmware and the machine, for unit tests of driver code: the few boot
// and runtime services the code under test calls, over standard containers, and a machine whose
// PM timer runs at a chosen rate or is stopped.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/firmware_services/efi_hob.h"
#include "common/firmware_services/efi_system_table.h"
#include "common/hardware/host_machine.h"
#include "platform/text/efi_text.h"

namespace fake {

// The machine behind the hardware layer: a PM timer, interrupt flag, pause and port writes.
struct Machine {
  HOST_MACHINE Table{};
  uint64_t Ticks = 0;        // timer ticks since start (unwrapped)
  uint64_t TicksPerRead = 1; // the counter moves this much per read...
  uint64_t ReadsPerTick = 1; // ...every this many reads
  bool Stopped = false;      // a missing timer: the port reads all ones
  bool UpperJunk = true;     // the upper 8 bits of a reading change from read to read
  uint64_t TimerReads = 0;
  uint64_t ReadsWithInterruptsOn = 0;
  uint64_t Pauses = 0;
  bool InterruptsEnabled = true;
  int EnableCalls = 0;
  int DisableCalls = 0;
  std::vector<std::pair<uint16_t, uint64_t>> PortWrites;

  Machine();
  ~Machine();
  uint32_t Counter() const { return static_cast<uint32_t>(Ticks & 0xFFFFFF); }
};

struct Variable {
  std::vector<uint8_t> Data;
  UINT32 Attributes = 0;
};

struct Event {
  UINT32 Type;
  EFI_TPL Tpl;
  EFI_EVENT_NOTIFY Notify;
  std::optional<EFI_GUID> Group;
  std::vector<EFI_GUID> Protocols; // registered for these installations
  int Signals = 0;
  bool Closed = false;
};

// Builds a HOB list; with a hand-off HOB first, its end-of-list address is filled in by Finish.
class HobList {
public:
  explicit HobList(bool WithHandoff = true);
  HobList& Raw(uint16_t Type, uint16_t Length, const std::vector<uint8_t>& Body = {});
  HobList& Guid(const EFI_GUID& Name, const std::vector<uint8_t>& Data);
  // A GUID HOB whose length field is Delta bytes off the size of its contents.
  HobList& GuidWithLength(const EFI_GUID& Name, const std::vector<uint8_t>& Data, int Delta);
  HobList& Capsule(uint64_t BaseAddress);
  // Ends the list (when End is true) and returns its start.
  void* Finish(bool End = true);

private:
  bool Handoff;
  std::vector<uint8_t> Bytes;
};

class Firmware {
public:
  Firmware();
  ~Firmware();
  Firmware(const Firmware&) = delete;
  Firmware& operator=(const Firmware&) = delete;

  EFI_SYSTEM_TABLE SystemTable{};
  EFI_BOOT_SERVICES BootServices{};
  EFI_RUNTIME_SERVICES RuntimeServices{};
  std::vector<EFI_CONFIGURATION_TABLE> Configuration;
  Machine Hardware;

  // Pool: live blocks and their sizes; allocations fail once FailAllocationsAfter reaches 0.
  std::map<void*, size_t> Pool;
  int Allocations = 0;
  int FailAllocationsAfter = -1;

  std::map<std::pair<std::u16string, std::string>, Variable> Variables;
  int GetVariableCalls = 0;
  int FailGetVariableCall = 0; // this GetVariable call (1-based) fails with EFI_DEVICE_ERROR
  std::vector<std::pair<std::u16string, size_t>> SetVariableCalls;

  std::vector<std::pair<EFI_GUID, void*>> Protocols;
  std::vector<Event> Events;

  void InstallConfigurationTable(const EFI_GUID& Guid, void* Table);
  // Ends the list and puts it in the configuration table.
  void UseHobs(HobList& List) { InstallConfigurationTable(EFI_HOB_LIST_GUID, List.Finish()); }
  void InstallProtocol(const EFI_GUID& Guid, void* Interface);
  void SetVariable(const std::u16string& Name, const EFI_GUID& Guid, std::vector<uint8_t> Data,
                   UINT32 Attributes = 0x7);
  // Events created in the group, or registered for the protocol.
  std::vector<const Event*> EventsInGroup(const EFI_GUID& Group) const;
  std::vector<const Event*> EventsOnProtocol(const EFI_GUID& Protocol) const;
  // Makes the system table current again (after the code under test stored other pointers).
  void Attach();

  static Firmware* Current;
};

std::string GuidKey(const EFI_GUID& Guid);
using emu::SameGuid;

} // namespace fake
