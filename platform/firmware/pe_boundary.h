// The edge between firmware services and PE32+ code: a boot that ends inside a service unwinds
// the host stack to the firmware's outermost entry, but a PE32+ image's frames carry no unwind
// data the host can follow. Each service slot catches that unwind when its caller is PE32+ code
// and returns EFI_ABORTED instead; every later call refuses likewise (the boot has ended), and
// the unwind goes on from the next host code that calls a service.
#pragma once

#include <type_traits>

#include "platform/firmware/core.h"
#include "platform/firmware/pe_unwind.h"
#include "platform/image_mode/run_on_watch.h"

namespace emu {

// Runs Body for a service call. When Caller is PE32+ code, the call's effects are attributed to
// that image (its code may run inside another image's frame, as a protocol member another
// driver calls), and an end-of-boot unwind out of Body stops here.
template <typename Result, typename Body>
Result CatchForPeCaller(const void* Caller, Body&& Run) {
  Core& Self = *gActiveCore; // the slots are reached only while a boot runs
  const LoadedImage* Image = Self.Images.InPeImage(Caller) ? Self.Images.ImageAt(Caller) : nullptr;
  if (Image == nullptr) {
    return Run();
  }
  struct Attribution {
    Trace& Log;
    TraceOrigin Saved;
    ~Attribution() { Log.SetOrigin(std::move(Saved)); }
  } Restore{Self.Log, Self.Log.Origin()};
  if (Restore.Saved.Image != Image->Info.Name) {
    Self.Log.SetOrigin({Image->Info.Name, Self.Images.CodeName(Caller), Restore.Saved.Event});
  }
  // Once the boot is over, the image code this returns to must not run on unwatched.
  struct WatchAfterEnd {
    const Core& Self;
    ~WatchAfterEnd() {
      if (Self.ResetDone) {
        image_mode::WatchRunOn();
      }
    }
  } Watch{Self};
  try {
    const PeCatchMark Mark;
    return Run();
  } catch (const BootEndedUnwind&) {
    if constexpr (std::is_void_v<Result>) {
      return;
    } else {
      return static_cast<Result>(EFI_ABORTED);
    }
  }
}

template <auto Function>
struct PeBoundary;

template <typename Result, typename... Arguments, Result(EFIAPI* Function)(Arguments...)>
struct PeBoundary<Function> {
  static Result EFIAPI Call(Arguments... Values) {
    const void* const Caller = __builtin_return_address(0);
    return CatchForPeCaller<Result>(Caller, [&] { return Function(Values...); });
  }
};

} // namespace emu
