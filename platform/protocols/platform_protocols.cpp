// Making and installing the platform protocols of one boot.
#include "platform/protocols/platform_protocols.h"

#include "platform/protocols/firmware_environment.h"

namespace emu {

// Builds the protocols the options ask for and installs each on a new handle. Each object is
// constructed in its member first, because the installation takes the interface pointer from it.
PlatformProtocols::PlatformProtocols(Firmware& Boot, const PlatformProtocolOptions& Options) {
  ProtocolEnvironment Environment = EnvironmentOf(Boot);
  if (Options.WithSmbios) {
    Smbios.emplace(Environment, Options.Smbios);
    InstallOnNewHandle(Boot, EFI_SMBIOS_PROTOCOL_GUID, Smbios->Interface());
  }
  if (Options.WithPcd) {
    Pcd.emplace(Environment, Options.PcdBooleans);
    InstallOnNewHandle(Boot, PCD_PROTOCOL_GUID, Pcd->Interface());
  }
  if (Options.WithS3SaveState) {
    S3.emplace(Environment);
    InstallOnNewHandle(Boot, EFI_S3_SAVE_STATE_PROTOCOL_GUID, S3->Interface());
  }
  if (Options.WithStatusCodeRouter) {
    StatusCodes.emplace(Environment);
    InstallOnNewHandle(Boot, EFI_RSC_HANDLER_PROTOCOL_GUID, StatusCodes->Interface());
    if (Options.ReportExitBootServices) {
      // The hook keeps this, so the object must stay alive at the same address until the hook has
      // run. It is added after StatusCodes is filled because it dereferences it.
      Boot.AddExitBootServicesHook([this] {
        StatusCodes->Report(EFI_PROGRESS_CODE,
                            EFI_SOFTWARE_EFI_BOOT_SERVICE | EFI_SW_BS_PC_EXIT_BOOT_SERVICES, 0);
      });
    }
  }
}

} // namespace emu
