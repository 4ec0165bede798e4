// The platform protocols of one boot, made and installed together: SMBIOS, PCD, S3 save state and
// the status-code router, each on a handle of its own. A scenario may leave any of them out.
#pragma once

#include <map>
#include <optional>

#include "platform/firmware/firmware.h"
#include "platform/protocols/pcd_protocol.h"
#include "platform/protocols/s3_save_state.h"
#include "platform/protocols/smbios_protocol.h"
#include "platform/protocols/status_code_router.h"

namespace emu {

struct PlatformProtocolOptions {
  bool WithSmbios = true;
  SmbiosVersion Smbios;
  bool WithPcd = true;
  std::map<UINTN, bool> PcdBooleans;
  bool WithS3SaveState = true;
  bool WithStatusCodeRouter = true;
  // The router reports the exit-boot-services progress code as boot services end.
  bool ReportExitBootServices = true;
};

class PlatformProtocols {
public:
  // Makes and installs the protocols the options ask for; lives as long as the boot.
  PlatformProtocols(Firmware& Boot, const PlatformProtocolOptions& Options);

  std::optional<SmbiosProtocol> Smbios;
  std::optional<PcdProtocol> Pcd;
  std::optional<S3SaveState> S3;
  std::optional<StatusCodeRouter> StatusCodes;
};

} // namespace emu
