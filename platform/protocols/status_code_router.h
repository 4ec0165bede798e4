// The status-code router: drivers register handlers through EFI_RSC_HANDLER_PROTOCOL; the
// platform reports status codes and each report is dispatched to every registered handler at
// the TPL it registered with (raised through the boot services, then restored). Its members take
// no This pointer, so the one live instance is reached through a static pointer.
#pragma once

#include <cstdint>
#include <vector>

#include "common/firmware_services/protocols/rsc_handler.h"
#include "platform/protocols/protocol_environment.h"

namespace emu {

struct StatusCodeReport {
  EFI_STATUS_CODE_TYPE CodeType = 0;
  EFI_STATUS_CODE_VALUE Value = 0;
  UINT32 Instance = 0;
  size_t HandlersCalled = 0;
  uint64_t TimeNs = 0;
};

class StatusCodeRouter {
public:
  explicit StatusCodeRouter(ProtocolEnvironment Environment);
  ~StatusCodeRouter();
  StatusCodeRouter(const StatusCodeRouter&) = delete;
  StatusCodeRouter& operator=(const StatusCodeRouter&) = delete;

  EFI_RSC_HANDLER_PROTOCOL* Interface() { return &mInterface; }

  // The firmware's report: every handler registered when the report starts, and still
  // registered when its turn comes, is called at its TPL, in registration order.
  EFI_STATUS Report(EFI_STATUS_CODE_TYPE CodeType, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                    EFI_GUID* CallerId = nullptr, EFI_STATUS_CODE_DATA* Data = nullptr);

  struct Handler {
    EFI_RSC_HANDLER_CALLBACK Callback;
    EFI_TPL Tpl;
  };
  const std::vector<Handler>& Handlers() const { return mHandlers; }
  const std::vector<StatusCodeReport>& Reports() const { return mReports; }

private:
  static StatusCodeRouter* sLive;
  static EFI_STATUS EFIAPI Register(EFI_RSC_HANDLER_CALLBACK Callback, EFI_TPL Tpl);
  static EFI_STATUS EFIAPI Unregister(EFI_RSC_HANDLER_CALLBACK Callback);
  bool Registered(EFI_RSC_HANDLER_CALLBACK Callback) const;

  ProtocolEnvironment mEnvironment;
  EFI_RSC_HANDLER_PROTOCOL mInterface{};
  std::vector<Handler> mHandlers;
  std::vector<StatusCodeReport> mReports;
};

} // namespace emu
