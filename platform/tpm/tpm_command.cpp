// Commands to the TPM: the response header both families share, and the protocols' pass-through.
#include "platform/tpm/tpm_command.h"

#include <cstring>

#include "platform/tpm/tpm_wire.h"

namespace emu {
namespace {

// Sends commands to the device, either unpacking the response header for the clients or handing
// the raw response to a protocol's caller.
constexpr size_t kResponseHeader = 10;

} // namespace

std::vector<uint8_t> RunTpmCommand(TpmDevice& Device, std::span<const uint8_t> Command,
                                   uint32_t* Code) {
  std::vector<uint8_t> Response = Device.Execute(Command);
  TpmReader R(Response);
  R.U16();
  const uint32_t Size = R.U32();
  const uint32_t Result = R.U32();
  // A short response, or one whose size field disagrees with its real length, is reported as code
  // 0xFFFFFFFF with an empty body.
  if (R.Failed() || Size != Response.size()) {
    *Code = 0xFFFFFFFF;
    return {};
  }
  *Code = Result;
  // The three reads above covered 2 + 4 + 4 = 10 bytes, so the header is known to be there.
  Response.erase(Response.begin(), Response.begin() + kResponseHeader);
  return Response;
}

bool CallerBufferHolds(const ProtocolEnvironment& Environment, const void* Pointer, uint64_t Size) {
  const std::span<const uint8_t> Known = Environment.BufferAt(Pointer);
  // Only a buffer the environment knows can be measured; for other pointers any size passes.
  return Known.empty() || Size <= Known.size();
}

EFI_STATUS PassCommandThrough(const ProtocolEnvironment& Environment, TpmDevice* Device,
                              UINT32 InputSize, const UINT8* Input, UINT32 OutputSize,
                              UINT8* Output) {
  if (Input == nullptr || Output == nullptr || InputSize == 0 ||
      !CallerBufferHolds(Environment, Input, InputSize) ||
      !CallerBufferHolds(Environment, Output, OutputSize)) {
    return EFI_INVALID_PARAMETER;
  }
  if (Device == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  const std::vector<uint8_t> Response = Device->Execute({Input, InputSize});
  if (Response.empty()) {
    return EFI_DEVICE_ERROR;
  }
  // The command has already run by now, so a caller that retries with more room runs it again.
  if (Response.size() > OutputSize) {
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Output, Response.data(), Response.size());
  return EFI_SUCCESS;
}

} // namespace emu
