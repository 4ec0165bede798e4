// Commands to the TPM as the platform and its callers make them: a response checked against its
// own header, and a caller's whole command passed through for the TCG protocols.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/firmware_services/efi_types.h"
#include "platform/protocols/protocol_environment.h"
#include "platform/tpm/tpm_device.h"

namespace emu {

// Runs a command and returns the response's body after its 10-byte header (tag, size, code),
// the same in both TPM families; the code 0xFFFFFFFF and no body when the response is shorter
// than its header or its size field disagrees with its length.
std::vector<uint8_t> RunTpmCommand(TpmDevice& Device, std::span<const uint8_t> Command,
                                   uint32_t* Code);

// Whether the caller's buffer at Pointer holds Size bytes, as far as the firmware knows it.
bool CallerBufferHolds(const ProtocolEnvironment& Environment, const void* Pointer, uint64_t Size);

// TCG2 SubmitCommand and TCG PassThroughToTpm: both buffers checked, the command run, the whole
// response copied back; EFI_DEVICE_ERROR without a TPM or when it refuses the command,
// EFI_BUFFER_TOO_SMALL when the response does not fit.
EFI_STATUS PassCommandThrough(const ProtocolEnvironment& Environment, TpmDevice* Device,
                              UINT32 InputSize, const UINT8* Input, UINT32 OutputSize,
                              UINT8* Output);

} // namespace emu
