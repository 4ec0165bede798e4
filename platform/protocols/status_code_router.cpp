// Registration of status-code handlers and dispatch of reports to them.
#include "platform/protocols/status_code_router.h"

#include <algorithm>

#include "platform/machine/text.h"

namespace emu {

// Keeps an ordered list of status-code callbacks and passes reports to them. Register and
// Unregister are static entries that find their router through sLive, which the constructor sets
// and the destructor clears; while it is null they answer EFI_NOT_READY. Report walks a copy of
// the list, raises the TPL around a callback where it can, and adds one summary to mReports.
// Registrations, removals, reports and dispatches are also noted in the environment's trace.
StatusCodeRouter* StatusCodeRouter::sLive = nullptr;

StatusCodeRouter::StatusCodeRouter(ProtocolEnvironment Environment)
    : mEnvironment(std::move(Environment)) {
  mInterface = {Register, Unregister};
  // The newest router takes over, so calls through an older router's interface reach this one too.
  sLive = this;
}

StatusCodeRouter::~StatusCodeRouter() {
  // An older router destroyed after a newer one was built must leave the newer one's pointer in
  // place.
  if (sLive == this) {
    sLive = nullptr;
  }
}

bool StatusCodeRouter::Registered(EFI_RSC_HANDLER_CALLBACK Callback) const {
  return std::any_of(mHandlers.begin(), mHandlers.end(),
                     [Callback](const Handler& Entry) { return Entry.Callback == Callback; });
}

EFI_STATUS EFIAPI StatusCodeRouter::Register(EFI_RSC_HANDLER_CALLBACK Callback, EFI_TPL Tpl) {
  if (sLive == nullptr) {
    return EFI_NOT_READY;
  }
  StatusCodeRouter& Self = *sLive;
  EFI_STATUS Status = EFI_SUCCESS;
  // A status from Enter replaces the argument checks and the list change, but the call is still
  // noted below with that status.
  if (auto Fault = Self.mEnvironment.Enter("RSC.Register")) {
    Status = *Fault;
  } else if (Callback == nullptr || Tpl > TPL_HIGH_LEVEL) {
    Status = EFI_INVALID_PARAMETER;
  } else if (Self.Registered(Callback)) {
    // The TPL plays no part in the match: registering a callback again at another level is refused
    // too, so a callback is listed at most once.
    Status = EFI_ALREADY_STARTED;
  } else {
    Self.mHandlers.push_back({Callback, Tpl});
  }
  if (TraceRecord* Note = Self.mEnvironment.Note(
          "RSC.Register", Text("handler %p at TPL %llu", reinterpret_cast<void*>(Callback), Tpl),
          Status)) {
    Note->Value = reinterpret_cast<uint64_t>(Callback);
    Note->Tpl = Tpl;
  }
  return Status;
}

EFI_STATUS EFIAPI StatusCodeRouter::Unregister(EFI_RSC_HANDLER_CALLBACK Callback) {
  if (sLive == nullptr) {
    return EFI_NOT_READY;
  }
  StatusCodeRouter& Self = *sLive;
  EFI_STATUS Status = EFI_SUCCESS;
  // A handler unregisters itself from inside its own call, at the TPL it was registered at.
  if (auto Fault = Self.mEnvironment.Enter("RSC.Unregister", TPL_HIGH_LEVEL)) {
    Status = *Fault;
  } else if (Callback == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  } else if (!Self.Registered(Callback)) {
    Status = EFI_NOT_FOUND;
  } else {
    std::erase_if(Self.mHandlers,
                  [Callback](const Handler& Entry) { return Entry.Callback == Callback; });
  }
  if (TraceRecord* Note = Self.mEnvironment.Note(
          "RSC.Unregister", Text("handler %p", reinterpret_cast<void*>(Callback)), Status)) {
    Note->Value = reinterpret_cast<uint64_t>(Callback);
  }
  return Status;
}

EFI_STATUS StatusCodeRouter::Report(EFI_STATUS_CODE_TYPE CodeType, EFI_STATUS_CODE_VALUE Value,
                                    UINT32 Instance, EFI_GUID* CallerId,
                                    EFI_STATUS_CODE_DATA* Data) {
  // The time stays 0 when Note gives no record to take it from.
  StatusCodeReport Entry{CodeType, Value, Instance, 0, 0};
  if (TraceRecord* Note = mEnvironment.Note(
          "StatusCode.Report",
          Text("type 0x%08X value 0x%08X instance %u", CodeType, Value, Instance), EFI_SUCCESS)) {
    Note->Attributes = CodeType;
    Note->Value = Value;
    Entry.TimeNs = Note->TimeNs;
  }
  // A handler may unregister itself or others while the report is dispatched.
  std::vector<Handler> Snapshot = mHandlers;
  for (const Handler& Target : Snapshot) {
    // The copy keeps the loop valid while callbacks change mHandlers. This check skips a handler
    // removed by an earlier one; a handler added during the report waits for the next report.
    if (!Registered(Target.Callback)) {
      continue;
    }
    EFI_BOOT_SERVICES* Services = mEnvironment.BootServices;
    // RaiseTPL may not be asked to lower the level. A handler registered at 8 while the current
    // TPL is 16 is therefore called at 16, without a raise or a restore.
    bool Raise = Services != nullptr && !mEnvironment.Exited() && Target.Tpl >= mEnvironment.Tpl();
    EFI_TPL Old = Raise ? Services->RaiseTPL(Target.Tpl) : 0;
    // The handler's status only reaches the trace: a failure neither stops the loop nor changes
    // what Report returns.
    EFI_STATUS Status = EFI_SUCCESS;
    mEnvironment.Call(reinterpret_cast<const void*>(Target.Callback),
                      [&] { Status = Target.Callback(CodeType, Value, Instance, CallerId, Data); });
    if (Raise) {
      Services->RestoreTPL(Old);
    }
    ++Entry.HandlersCalled;
    if (TraceRecord* Note = mEnvironment.Note(
            "StatusCode.Dispatch",
            Text("handler %p at TPL %llu%s", reinterpret_cast<void*>(Target.Callback), Target.Tpl,
                 Raise ? "" : " (called at the current TPL)"),
            Status)) {
      Note->Value = reinterpret_cast<uint64_t>(Target.Callback);
      Note->Tpl = Target.Tpl;
    }
  }
  // Added after the dispatch, so a report made from inside a handler is stored ahead of the one
  // that led to it.
  mReports.push_back(Entry);
  return EFI_SUCCESS;
}

} // namespace emu
