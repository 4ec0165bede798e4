// The emulated platform's firmware core: the system table with boot and runtime services that keep
// the UEFI rules, driver images, variables, consoles and the configuration table of one boot.
// One instance is one boot; nothing of it survives into the next but the variable store.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/firmware_services/efi_system_table.h"
#include "common/hardware/host_machine.h"
#include "platform/firmware/faults.h"
#include "platform/firmware/trace.h"
#include "platform/firmware/variable_store.h"
#include "platform/firmware/virtual_clock.h"

namespace emu {

struct FirmwareOptions {
  uint32_t SystemTableRevision = (2u << 16) | 70; // 2.70; scenarios set 0x0001FFFF for old firmware
  std::u16string FirmwareVendor = u"DXE emulated platform";
  uint32_t FirmwareRevision = 0x00010000;
  EFI_TIME StartTime{2026, 1, 1, 0, 0, 0, 0, 0, 0x07FF, 0, 0}; // GetTime at virtual time 0
  // Non-volatile variables carried from boot to boot; null: a private store for this boot only.
  VariableStore* Variables = nullptr;
  VariableLimits VolatileLimits{32 * 1024, 8 * 1024};
  // The machine the driver images reach through HostMachineAttach; may be null.
  const HOST_MACHINE* Machine = nullptr;
  // HOB list bytes (see HobListBuilder); installed under EFI_HOB_LIST_GUID when not empty.
  std::vector<uint8_t> HobList;
  FaultPlan Faults;
  // Virtual address = physical address + this offset, for ConvertPointer.
  uint64_t VirtualAddressOffset = 0x8000000000000000ULL;
  // A boot whose virtual time passes this is taken as hung and ended.
  uint64_t HangLimitNs = 600ULL * 1000 * 1000 * 1000;
  // UpdateCapsule: the capsule GUIDs the platform takes (firmware-management capsules, those of
  // its declared capsule handlers) and the largest capsule it keeps for the next boot.
  std::vector<EFI_GUID> UpdateCapsuleGuids;
  uint64_t MaxCapsuleSize = 32ULL * 1024 * 1024;
};

// Why the boot ended before its end: a ResetSystem call or an injected power loss.
struct ResetRecord {
  EFI_RESET_TYPE Type = EfiResetCold;
  EFI_STATUS Status = EFI_SUCCESS;
  std::u16string Data; // the reset string, when one was given
  bool PowerLoss = false;
  std::string Service; // for a power loss: the call it hit; for a hang: where it was seen
  bool Hang = false;   // the boot could not go on (a wait that never ends)
  bool Breach = false; // the boot broke a rule it cannot go on from (a stack overflow)
  TraceOrigin Origin;
  uint64_t TimeNs = 0;
};

struct ImageInfo {
  EFI_HANDLE Handle = nullptr;
  std::string Name; // file name without its extension, e.g. "BoardInitDxe"
  std::string Path;
  bool Started = false;
  EFI_STATUS EntryStatus = EFI_NOT_STARTED;
  // PE32+ images: where they were mapped, how big, and where they were linked to run.
  bool Pe = false;
  uint64_t Base = 0;
  uint64_t Size = 0;
  uint64_t LinkedBase = 0;
  bool Unloaded = false;
};

struct AllocationInfo {
  uintptr_t Address = 0;
  uint64_t Size = 0;
  EFI_MEMORY_TYPE Type = EfiBootServicesData;
  bool Pages = false;
  TraceOrigin Origin;
};

class Core;

class Firmware {
public:
  explicit Firmware(FirmwareOptions Options = {});
  ~Firmware(); // unloads every image and releases all memory of the boot
  Firmware(const Firmware&) = delete;
  Firmware& operator=(const Firmware&) = delete;

  EFI_SYSTEM_TABLE* SystemTable();
  EFI_BOOT_SERVICES* BootServices();
  EFI_RUNTIME_SERVICES* RuntimeServices();
  VirtualClock& Clock();
  Trace& Log();
  FaultPlan& Faults();

  // Everything below may run driver code. A reset inside it ends the boot: the call returns
  // (EFI_ABORTED where a status is due) and every later call that would run driver code does
  // nothing and returns EFI_ABORTED.
  bool BootEnded() const;
  const std::optional<ResetRecord>& Reset() const;
  // Runs a platform step that may call into drivers; false when the boot has ended.
  bool Run(const std::function<void()>& Step);
  // For platform protocols, to put their own calls under the fault plan: counts one call of the
  // service; returns the status to fail it with, or ends the boot when a power loss is due there.
  std::optional<EFI_STATUS> ServiceFault(std::string_view Service);
  EFI_TPL CurrentTpl() const;
  // Runs a driver function that the platform calls directly (a status-code handler, a protocol
  // member of a driver) as a callback of its image: effects attributed to it, pool left over
  // recorded, the TPL raised to Tpl for the call when given. False when the boot has ended.
  bool CallIntoImage(const void* Function, const std::function<void()>& Call, EFI_TPL Tpl = 0);
  // Runs driver code the platform calls directly from within a running call (a status-code
  // handler) as a frame of its image: effects attributed to it, pool left over recorded.
  void RunDriverCode(const void* Function, const std::function<void()>& Body);
  // Applies the rules of a boot-service call to a member of a platform protocol: refused with
  // EFI_UNSUPPORTED (a breach) after ExitBootServices, a breach above MaxTpl, then the fault plan
  // when Counted. Returns a status to hand back at once, or none to go on.
  std::optional<EFI_STATUS> EnterProtocolCall(std::string_view Service, EFI_TPL MaxTpl,
                                              bool Counted = true);
  // Ends the boot from a platform device (a watchdog): recorded, and unwound to the outermost
  // firmware entry when driver code is running.
  void EndBoot(ResetRecord Record);
  // Ends the boot as hung once virtual time has passed the limit. The firmware checks at every
  // service call; the machine should check in its busy-wait paths (timer reads, pause).
  void CheckHang(std::string_view Where);

  // Protocol database, platform side: the same rules and notifications as the table calls.
  EFI_STATUS InstallProtocol(EFI_HANDLE* Handle, const EFI_GUID& Protocol, void* Interface);
  EFI_STATUS UninstallProtocol(EFI_HANDLE Handle, const EFI_GUID& Protocol, void* Interface);
  EFI_STATUS ReinstallProtocol(EFI_HANDLE Handle, const EFI_GUID& Protocol, void* OldInterface,
                               void* NewInterface);
  void* FindProtocol(const EFI_GUID& Protocol) const; // first interface, no notification
  std::vector<void*> FindProtocols(const EFI_GUID& Protocol) const; // every one, handle order

  // Signals every event of a group (end of DXE, ready to boot, ...); the notify functions run
  // before this returns, in TPL order.
  void SignalEventGroup(const EFI_GUID& Group);

  // Images: a host driver image (a Linux shared object) is loaded afresh on every call, with its
  // own globals, and attached to the machine; StartImage runs its entry point. A PE32+ file (a
  // shipped .efi image) loads as it is, named after the file, its functions after the link map
  // beside it, its machine instructions trapped to the machine (image mode).
  EFI_STATUS LoadHostImage(const std::string& Path, EFI_HANDLE* ImageHandle);
  // Names the PE32+ images later loaded from memory with exactly these bytes (a driver a
  // capsule embeds, read from its file), for the trace and the report.
  void NameImage(std::span<const uint8_t> Bytes, std::string Name);
  EFI_STATUS StartImage(EFI_HANDLE ImageHandle, EFI_STATUS* EntryStatus = nullptr);
  const std::vector<ImageInfo>& Images() const;
  // Address of a function or global of a loaded host image, from its symbol table; null when
  // absent. Lets tests look at a driver's own state.
  void* ImageSymbol(EFI_HANDLE ImageHandle, std::string_view Name);

  // Boot milestones the platform drives. ExitBootServices signals the exit-boot-services group,
  // runs the hooks (e.g. the status-code report), then ends boot services.
  void AddExitBootServicesHook(std::function<void()> Hook);
  EFI_STATUS ExitBootServices();
  bool BootServicesExited() const;
  // After ExitBootServices: signals the virtual-address-change group, whose notifications may
  // convert pointers into runtime memory (by VirtualAddressOffset) with ConvertPointer.
  EFI_STATUS SetVirtualAddressMap();

  // Variables, platform side, under the same rules as SetVariable (not attributed to a driver).
  EFI_STATUS SetVariable(std::u16string_view Name, const EFI_GUID& Guid, uint32_t Attributes,
                         std::span<const uint8_t> Data);
  const Variable* FindVariable(std::u16string_view Name, const EFI_GUID& Guid) const;
  VariableStore& NonVolatileVariables();
  const VariableTable& VolatileVariables() const;

  // Configuration table and HOB list.
  EFI_STATUS InstallConfigurationTable(const EFI_GUID& Guid, void* Table);
  void* FindConfigurationTable(const EFI_GUID& Guid) const;
  std::span<const uint8_t> HobList() const; // the installed copy

  // Consoles: output captured as text, input from a script of keys.
  const std::u16string& ConsoleOutput() const;
  std::string ConsoleText() const; // UTF-8
  // The key becomes readable once virtual time reaches AtNs.
  void QueueKey(EFI_INPUT_KEY Key, uint64_t AtNs = 0);
  // The system table with or without its console input (consoles connected late).
  void ConnectConsoleInput(bool Connected);

  // Capsules UpdateCapsule took with CAPSULE_FLAGS_PERSIST_ACROSS_RESET, whole, in the order
  // taken: after a warm reset they reach the next boot as capsule HOBs.
  const std::vector<std::vector<uint8_t>>& PersistedCapsules() const;

  // Memory still allocated, in the order allocated.
  std::vector<AllocationInfo> LiveAllocations() const;
  // The live allocation that holds Address, ACPI NVS pages included (which LiveAllocations leaves
  // out, as they outlive the boot on purpose).
  std::optional<AllocationInfo> AllocationAt(uintptr_t Address) const;
  // Ends the observation: records every allocation never freed as a leak, and every driver event
  // still open (TraceKind::EventStillArmed). Idempotent.
  void FinishBoot();
  // The events FinishBoot found still open, with their creator and notify function.
  std::vector<TraceRecord> EventsStillArmed() const;
  // The deepest stack use of any entry point or callback, by image, in bytes; each run's own
  // figure is a TraceKind::StackHighWater record.
  std::map<std::string, uint64_t> StackHighWater() const;

private:
  std::unique_ptr<Core> mCore;
};

} // namespace emu
