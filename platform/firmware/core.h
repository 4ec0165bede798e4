// The firmware core: its parts (events and TPL, protocol database, memory, images, runtime,
// consoles, configuration table, variables), each with private state behind a small interface,
// and what they share: the service entry rules, attribution of effects to images and callbacks,
// the trace and the end of the boot. The table entries in tables.cpp reach the one active core
// through gActiveCore; nothing outside platform/firmware includes this file.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/firmware_services/protocols/loaded_image.h"
#include "platform/firmware/callback_stack.h"
#include "platform/firmware/configuration_service.h"
#include "platform/firmware/console_service.h"
#include "platform/firmware/event_service.h"
#include "platform/firmware/firmware.h"
#include "platform/firmware/image_service.h"
#include "platform/firmware/memory_service.h"
#include "platform/firmware/protocol_database.h"
#include "platform/firmware/runtime_service.h"
#include "platform/firmware/variable_service.h"
#include "platform/text/efi_text.h"

namespace emu {

// Thrown when the boot ends (ResetSystem or a power loss) and caught at the outermost firmware
// entry, so that nothing else of the boot runs.
struct BootEndedUnwind {};

// Values of the opaque handles the core gives out: tagged numbers, never dereferenceable.
inline constexpr uint64_t kEventTag = 0xEE00000000000000ULL;
inline constexpr uint64_t kHandleTag = 0xEA00000000000000ULL;
inline constexpr uint64_t kRegistrationTag = 0xE900000000000000ULL;
inline constexpr uint64_t kTagMask = 0xFF00000000000000ULL;

inline EFI_EVENT EventValue(uint64_t Id) {
  return reinterpret_cast<EFI_EVENT>(kEventTag | Id);
}
inline EFI_HANDLE HandleValue(uint64_t Id) {
  return reinterpret_cast<EFI_HANDLE>(kHandleTag | Id);
}
// The number behind a tagged value, or 0 when the value does not carry the tag.
inline uint64_t TaggedId(const void* Value, uint64_t Tag) {
  const auto Bits = reinterpret_cast<uint64_t>(Value);
  return (Bits & kTagMask) == Tag ? Bits & ~kTagMask : 0;
}

enum class ServiceKind { Boot, Runtime };

class Core {
public:
  explicit Core(FirmwareOptions Options);
  ~Core();

  // --- service entry, attribution and the end of the boot (core.cpp)
  // Applies the rules every table call obeys: refused after ExitBootServices, TPL limits, the
  // fault plan. Returns a status to hand back at once, or none to go on.
  std::optional<EFI_STATUS> Enter(std::string_view Service, ServiceKind Kind, EFI_TPL MaxTpl,
                                  bool Counted = true);
  void Breach(std::string_view Service, const std::string& Detail);
  void EndByBreach(std::string_view Service, const std::string& Detail, std::string ResetService,
                   std::u16string ResetText);
  EFI_STATUS Unsupported(std::string_view Service);
  // Ends the boot: records it and unwinds to the outermost firmware entry.
  void EndBoot(ResetRecord Record);
  // Counts one call of Service under the fault plan: the status to fail it with (EFI_ABORTED
  // once an injected power loss has ended the boot), or none to let it run.
  std::optional<EFI_STATUS> ApplyFault(std::string_view Service);
  // Runs platform code that may reach driver code; catches the end of the boot at the outermost
  // level. Returns false when the boot has ended.
  bool Guard(const std::function<void()>& Step);
  // Enters an image's entry point or a callback: attribution, pool left over at its end.
  void RunFrame(const TraceOrigin& Origin, const std::function<void()>& Body);
  // Ends the boot as hung: a wait that cannot end, or virtual time past the limit.
  void Hang(std::string_view Where, std::string Why);
  void CheckHang(std::string_view Where);

  // --- events and TPL (event_service.h)
  EventService Events{*this};

  // --- protocol database (protocol_database.h)
  ProtocolDatabase Protocols{*this};

  // --- memory (memory_service.h)
  MemoryService Memory{*this};
  bool LeaksReported = false;
  // Ends the observation: foreign calls, pool, events still open, leaks. Idempotent.
  void ReportLeaks();

  // --- images (image_service.h)
  ImageService Images{*this};

  // --- time, reset, end of boot services, virtual addresses (runtime_service.h)
  RuntimeService Runtime{*this};

  // --- consoles (console_service.h)
  ConsoleService Consoles{*this};

  // --- configuration table and HOB list (configuration_service.h)
  ConfigurationService Configuration{*this};

  // --- tables (tables.cpp)
  void FillTables();
  void UpdateTableCrc();

  FirmwareOptions Options;
  VirtualClock Clock;
  Trace Log{Clock};
  // --- variables (variable_service.h)
  VariableService Variables{*this, Options.Variables, Options.VolatileLimits};

  EFI_SYSTEM_TABLE SystemTable{};
  EFI_BOOT_SERVICES BootServices{};
  EFI_RUNTIME_SERVICES RuntimeServices{};
  std::u16string Vendor;

  // Boot state.
  std::optional<ResetRecord> ResetDone;
  int GuardDepth = 0;
  CallbackStack Stack; // every entry point and callback runs on it, one boot long
  uint64_t FrameCounter = 0;
  uint64_t CurrentFrame = 0;
  // Firmware services run on the boot processor only; calls from other threads (application
  // processors) are refused, counted without touching any other state, and reported later.
  std::thread::id BootThread = std::this_thread::get_id();
  std::atomic<uint64_t> ForeignCalls{0};
  uint64_t ForeignCallsReported = 0;
  void ReportForeignCalls();
  void ReportTouchOutsideRun();
};

extern Core* gActiveCore;

} // namespace emu
