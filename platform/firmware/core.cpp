// The core's service entry rules, attribution of effects to images and callbacks, and the end of
// a boot by reset.
#include "platform/firmware/core.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/firmware/pe_unwind.h"
#include "platform/image_mode/image_traps.h"
#include "platform/image_mode/run_on_watch.h"

namespace emu {

// Runs one emulated boot at a time and decides which service calls go ahead, whom their effects
// belong to and when the boot is over. Service functions find the core through this pointer and
// ask Enter first, which may refuse the call, log a breach or inject a fault. RunFrame runs driver
// code on the callback stack under its own frame number and log origin. Resets, power loss, hangs
// and fatal faults meet in EndBoot, which sets ResetDone and, inside a Guard, throws
// BootEndedUnwind for the outermost Guard to catch.
Core* gActiveCore = nullptr;

Core::Core(FirmwareOptions GivenOptions) : Options(std::move(GivenOptions)) {
  if (gActiveCore != nullptr) {
    throw std::logic_error("only one emulated firmware may run at a time");
  }
  gActiveCore = this;
  Stack.Withdrawn = [this](uintptr_t Address) {
    return Memory.InWithdrawn(Address) || Memory.InPoolGuardPage(Address) ||
           Images.InUnloadedImage(Address);
  };
  Stack.OutsideRun = [this](uintptr_t Address) { return Memory.ReclaimOutsideRun(Address); };
  Vendor = Options.FirmwareVendor;
  FillTables();
  Consoles.SetUp();
  if (!Options.HobList.empty()) {
    Configuration.InstallHobList(Options.HobList);
  }
  UpdateTableCrc();
}

Core::~Core() {
  gActiveCore = nullptr;
}

void Core::ReportLeaks() {
  ReportForeignCalls();
  ReportTouchOutsideRun();
  if (LeaksReported) {
    return;
  }
  LeaksReported = true;
  Memory.CheckAtFrameEnd(true);
  Events.ReportArmedEvents();
  Memory.ReportLeaks();
}

// Withdrawn memory the platform's own code touched outside any run: recorded once it is safe.
void Core::ReportTouchOutsideRun() {
  if (const uintptr_t Touched = Memory.TakeTouchOutsideRun()) {
    Breach("ExitBootServices", Memory.FaultIsBreach(Touched).value_or("touched withdrawn memory") +
                                   ", outside any callback");
  }
}

void Core::ReportForeignCalls() {
  const uint64_t Count = ForeignCalls.load(std::memory_order_relaxed);
  // Reports only the increase: with 5 counted and 3 already reported, the message says 2.
  if (Count != ForeignCallsReported) {
    Breach("application processor", std::to_string(Count - ForeignCallsReported) +
                                        " firmware calls from a processor other than the boot "
                                        "processor, refused");
    ForeignCallsReported = Count;
  }
}

std::optional<EFI_STATUS> Core::Enter(std::string_view Service, ServiceKind Kind, EFI_TPL MaxTpl,
                                      bool Counted) {
  if (std::this_thread::get_id() != BootThread) {
    ForeignCalls.fetch_add(1, std::memory_order_relaxed);
    return EFI_UNSUPPORTED;
  }
  ReportForeignCalls();
  ReportTouchOutsideRun();
  if (ResetDone) {
    return EFI_ABORTED;
  }
  CheckHang(Service);
  if (ResetDone) {
    return EFI_ABORTED;
  }
  if (Kind == ServiceKind::Boot && Runtime.BootServicesEnded()) {
    Breach(Service, "boot service called after ExitBootServices");
    return EFI_UNSUPPORTED;
  }
  // The TPL limits of the variable and time services hold while boot services exist; once
  // ExitBootServices has begun, the operating system may call runtime services at any level.
  const bool RuntimeUnbound = Kind == ServiceKind::Runtime && Runtime.ExitBootServicesStarted();
  if (Events.Current() > MaxTpl && !RuntimeUnbound) {
    Breach(Service, "called at TPL " + std::to_string(Events.Current()) + ", above its limit " +
                        std::to_string(MaxTpl));
  }
  return Counted ? ApplyFault(Service) : std::nullopt;
}

std::optional<EFI_STATUS> Core::ApplyFault(std::string_view Service) {
  const TraceOrigin& Caller = Log.Origin();
  const FaultDecision Decision =
      Options.Faults.OnCall(Service, {Caller.Image, Caller.Callback, {}, {}});
  if (Decision.What == FaultDecision::Fail) {
    TraceRecord& Record = Log.Add(TraceKind::FaultInjected, Service, Decision.Aim);
    Record.Value = Decision.Ordinal;
    Record.Status = Decision.Status;
    return Decision.Status;
  }
  if (Decision.What == FaultDecision::PowerLoss) {
    ResetRecord Reset;
    Reset.PowerLoss = true;
    Reset.Service = std::string(Service);
    EndBoot(std::move(Reset)); // unwinds when a driver call is under way
    return EFI_ABORTED;
  }
  return std::nullopt;
}

void Core::Breach(std::string_view Service, const std::string& Detail) {
  Log.Add(TraceKind::Breach, Service, Detail);
}

EFI_STATUS Core::Unsupported(std::string_view Service) {
  Log.Add(TraceKind::Unsupported, Service, "not provided by this firmware");
  return EFI_UNSUPPORTED;
}

void Core::EndBoot(ResetRecord Record) {
  Record.Origin = Log.Origin();
  Record.TimeNs = Clock.Nanoseconds();
  if (!Record.Hang && !Record.Breach) {
    TraceRecord& Entry =
        Log.Add(Record.PowerLoss ? TraceKind::PowerLoss : TraceKind::Reset,
                Record.PowerLoss ? Record.Service : "ResetSystem", Utf8(Record.Data));
    Entry.Value = Record.Type;
    Entry.Status = Record.Status;
  }
  ResetDone = std::move(Record);
  if (GuardDepth > 0) {
    // A platform protocol called straight from PE32+ code has no catcher before the image's
    // frames: the run is given up there instead, and the unwind goes on from the run's caller.
    if (UnwindMeetsPeCode(Images)) {
      CallbackStack::AbandonRun();
    }
    throw BootEndedUnwind{};
  }
}

// Returns whether the boot is still going after Step. A nested Guard lets the unwind pass, so the
// whole chain of driver calls is left at once.
bool Core::Guard(const std::function<void()>& Step) {
  if (ResetDone) {
    return false;
  }
  if (GuardDepth > 0) {
    Step();
    return !ResetDone;
  }
  struct Depth {
    int& Value;
    explicit Depth(int& V) : Value(V) { ++Value; }
    ~Depth() { --Value; }
  } Entered(GuardDepth);
  try {
    Step();
  } catch (const BootEndedUnwind&) {
  }
  return !ResetDone;
}

static std::string Where(const TraceOrigin& Origin) {
  return Origin.Callback.empty() ? Origin.Image : Origin.Callback;
}

void Core::RunFrame(const TraceOrigin& Origin, const std::function<void()>& Body) {
  struct Restore {
    Core& Self;
    uint64_t Frame;
    TraceOrigin Saved;
    ~Restore() {
      if (!Self.ResetDone) {
        Self.Memory.CheckAtFrameEnd();
        Self.Memory.ReportLeftOver(Self.CurrentFrame);
      }
      Self.CurrentFrame = Frame;
      Self.Log.SetOrigin(std::move(Saved));
    }
  } Restorer{*this, CurrentFrame, Log.Origin()};
  CurrentFrame = ++FrameCounter;
  Log.SetOrigin(Origin);
  const uintptr_t Catch = InnermostPeCatch();
  const CallbackStack::Outcome Ran = Stack.Run(Body);
  image_mode::EndRunOnWatch(); // the run is over: nothing of it can run on
  if (Ran.Abandoned || Ran.Overflow || Ran.Touched != 0) {
    RestorePeCatch(Catch); // the run's frames were left without their destructors
  }
  // PE32+ code cannot be unwound through: a boot that ended under it came back as EFI_ABORTED
  // from the service, and the image returned. From here the end unwinds as for host code.
  if (ResetDone && GuardDepth > 0 && !Ran.Abandoned) {
    throw BootEndedUnwind{};
  }
  if (!Ran.Switched) {
    return; // nested in a frame that measures
  }
  // What the trap handler of PE32+ code saw last on this thread (empty for host code).
  const std::string PeFault = Ran.Switched ? image_mode::TakeFault() : std::string();
  if (Ran.Abandoned) {
    if (ResetDone) {
      if (GuardDepth > 0) {
        throw BootEndedUnwind{}; // the boot ended under PE32+ code, which was given up
      }
      return;
    }
    EndByBreach("image fault", Where(Origin) + ": " + PeFault, "image fault",
                u"fault in image code");
    return;
  }
  if (Ran.Overflow) {
    const std::string Where = Origin.Callback.empty() ? Origin.Image : Origin.Callback;
    // Unwinds from here, on the platform's own stack.
    EndByBreach("stack",
                Where + " overflowed the " + std::to_string(CallbackStack::kSize / 1024) +
                    " KiB stack" + (PeFault.empty() ? "" : " (" + PeFault + ")"),
                "stack overflow", u"stack overflow");
    return;
  }
  if (Ran.Touched != 0 && Images.InUnloadedImage(Ran.Touched)) {
    EndByBreach("UnloadImage", Where(Origin) + " touched an unloaded image", "unloaded image",
                u"unloaded image touched");
    return;
  }
  if (Ran.Touched != 0 && Memory.InPoolGuardPage(Ran.Touched)) {
    char Address[24];
    std::snprintf(Address, sizeof(Address), "0x%llx", static_cast<unsigned long long>(Ran.Touched));
    EndByBreach("pool", Where(Origin) + " wrote past the end of pool, off its chunk, at " + Address,
                "pool overrun", u"write past the end of pool");
    return;
  }
  if (Ran.Touched != 0) {
    EndByBreach("ExitBootServices",
                Memory.FaultIsBreach(Ran.Touched).value_or("touched withdrawn memory"),
                "boot-services memory after ExitBootServices",
                u"boot-services memory touched after ExitBootServices");
    return;
  }
  TraceRecord& Record = Log.Add(TraceKind::StackHighWater, "stack");
  Record.Size = Ran.HighWater;
}

// A breach that the boot cannot go on from: recorded, then the boot ends with it.
void Core::EndByBreach(std::string_view Service, const std::string& Detail,
                       std::string ResetService, std::u16string ResetText) {
  Breach(Service, Detail);
  ResetRecord Record;
  Record.Breach = true;
  Record.Service = std::move(ResetService);
  Record.Data = std::move(ResetText);
  EndBoot(std::move(Record));
}

void Core::Hang(std::string_view Where, std::string Why) {
  Log.Add(TraceKind::Hang, Where, Why);
  ResetRecord Record;
  Record.Hang = true;
  Record.Service = std::string(Where);
  // Widens character by character, which is right only for ASCII text.
  Record.Data = std::u16string(Why.begin(), Why.end());
  EndBoot(std::move(Record));
}

void Core::CheckHang(std::string_view Where) {
  // Reaching the limit exactly is still allowed. The message rounds down to whole seconds, so
  // 2500000000 ns reads as 2 s.
  if (!ResetDone && Clock.Nanoseconds() > Options.HangLimitNs) {
    Hang(Where, "virtual time passed the hang limit of " +
                    std::to_string(Options.HangLimitNs / 1000000000) + " s");
  }
}

} // namespace emu
