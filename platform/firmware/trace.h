// The observation log of one boot: every effect a driver has, attributed to the image and the
// callback that made it, stamped with virtual time. Plain records for tests and the report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/firmware_services/efi_types.h"
#include "platform/firmware/virtual_clock.h"

namespace emu {

enum class TraceKind {
  ImageLoaded,         // Image, Detail = path
  ImageStarted,        // Image, Status = entry point's status, DurationNs
  EventCreated,        // Event, Tpl, Detail = notify function, Guid = group (when in one)
  EventClosed,         // Event
  EventSignalled,      // Event
  CallbackRun,         // Event, Tpl, DurationNs; Callback names the notify function
  ProtocolInstalled,   // Guid, Handle, Value = interface
  ProtocolUninstalled, // Guid, Handle, Value = interface
  ProtocolReinstalled, // Guid, Handle, Value = new interface
  ConfigurationTable,  // Guid, Value = table (0: removed)
  VariableWritten,     // Name, Guid, Attributes, Size
  VariableDeleted,     // Name, Guid, Attributes
  PoolLeftOver,        // after a callback: Size = bytes, Value = allocations still held
  PoolLeak,            // at the end of the boot: one per allocation never freed; Size, Value
  PoolKept,            // pool left after a callback that ExitBootServices then wrote into: kept
                       // for it and reclaimed by the OS; Size = bytes, Value = allocations
  PointerConverted,    // Value = old pointer, Size = new pointer, Status
  Reset,               // Value = reset type, Status = reset status, Detail = reset data
  PowerLoss,           // injected reset; Service = the call it hit
  FaultInjected,       // Service, Value = ordinal, Status
  Unsupported,         // Service: a slot that is not built here
  Breach,              // Service, Detail: a broken firmware rule
  BootServicesExited,  //
  VirtualAddressMapSet,
  Effect,          // any other effect, recorded by platform devices and protocols
  Hang,            // the boot was ended as hung; Service and Detail say where and why
  EventStillArmed, // at the end of the boot: Event, Tpl, Detail = notify, Origin = its creator
  StackHighWater,  // after an entry point or callback: Size = bytes of stack it used
  PoolLongLived,   // at the end of the boot: an allocation its driver's state still points at,
                   // kept on purpose for later passes; Size, Value = memory type
  VariableRefused, // a SetVariable that failed: Name, Guid, Attributes, Size, Status
};

// Where an effect came from: the image, and the callback within it (empty: its entry point).
struct TraceOrigin {
  std::string Image;    // "platform" when the platform itself acts
  std::string Callback; // notify function as "Image:Function" (or "Image+0xOffset"); empty for
                        // an entry point
  uint64_t Event = 0;   // event number of the callback; 0 outside callbacks
};

struct TraceRecord {
  TraceKind Kind{};
  uint64_t TimeNs = 0;
  TraceOrigin Origin;
  std::string Service; // firmware call or subject, e.g. "FreePool", "SMBIOS.Add"
  std::string Detail;  // readable text
  EFI_GUID Guid{};
  std::u16string Name;
  uint32_t Attributes = 0;
  uint64_t Size = 0;
  uint64_t Value = 0;
  uint64_t Event = 0;
  uint64_t Handle = 0;
  EFI_TPL Tpl = 0;
  EFI_STATUS Status = 0;
  uint64_t DurationNs = 0;
};

const char* TraceKindName(TraceKind Kind);

class Trace {
public:
  explicit Trace(const VirtualClock& Clock) : mClock(Clock) {}

  // Stamps the record with the current virtual time and origin, then keeps it.
  TraceRecord& Add(TraceRecord Record);
  TraceRecord& Add(TraceKind Kind, std::string_view Service, std::string_view Detail = {});

  const std::vector<TraceRecord>& Records() const { return mRecords; }
  // A record kept earlier, for the firmware to correct what it said (pool that turned out kept).
  TraceRecord& At(size_t Index) { return mRecords.at(Index); }
  std::vector<TraceRecord> Of(TraceKind Kind) const;
  size_t Count(TraceKind Kind) const;

  // The firmware sets the origin as it enters and leaves images and callbacks.
  const TraceOrigin& Origin() const { return mOrigin; }
  void SetOrigin(TraceOrigin Origin) { mOrigin = std::move(Origin); }

private:
  const VirtualClock& mClock;
  TraceOrigin mOrigin{"platform", {}, 0};
  std::vector<TraceRecord> mRecords;
};

} // namespace emu
