// Component protocols with just the members the board driver calls, as the platform's network and
// graphics drivers would install them.
#include "platform/components/component_protocols.h"

#include <array>
#include <cstring>

#include "common/firmware_services/efi_device_path.h"
#include "common/firmware_services/protocols/driver_binding.h"
#include "common/firmware_services/protocols/gop_version.h"
#include "common/firmware_services/protocols/loaded_image.h"
#include "common/firmware_services/protocols/pxe_base_code.h"

namespace emu::board {
namespace {

// A file path of one PIWG firmware-file node naming the UNDI driver, then the end node.
#pragma pack(push, 1)
struct UndiFilePath {
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH File{{MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP, {20, 0}},
                                         gUndiDriverFileGuid};
  EFI_DEVICE_PATH_PROTOCOL End{END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}};
};
#pragma pack(pop)
static_assert(sizeof(UndiFilePath) == 24);

// The protocol with the text it answers; the interface comes first, so This leads back to it.
struct GopInstance {
  GOP_VERSION_PROTOCOL Protocol;
  CHAR16* Text;
};

EFI_STATUS EFIAPI GopText(GOP_VERSION_PROTOCOL* This, const CHAR8*, CHAR16** Version) {
  if (This == nullptr || Version == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Version = reinterpret_cast<GopInstance*>(This)->Text;
  return EFI_SUCCESS;
}

} // namespace

struct ComponentProtocols::State {
  std::array<uint8_t, 256> PxeInterface{}; // only its presence matters
  UndiFilePath UndiPath;
  EFI_LOADED_IMAGE_PROTOCOL UndiImage{};
  EFI_DRIVER_BINDING_PROTOCOL UndiBinding{};
  GopInstance Gop{};
  std::u16string GopText;
};

ComponentProtocols::ComponentProtocols() : mState(std::make_unique<State>()) {}
ComponentProtocols::~ComponentProtocols() = default;

EFI_STATUS ComponentProtocols::InstallUndiDriver(Firmware& Core, uint32_t BindingVersion) {
  State& S = *mState;
  S.UndiImage.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  S.UndiImage.SystemTable = Core.SystemTable();
  S.UndiImage.FilePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(&S.UndiPath);
  S.UndiBinding.Version = BindingVersion;
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = Core.InstallProtocol(&Handle, EFI_LOADED_IMAGE_PROTOCOL_GUID, &S.UndiImage);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  S.UndiBinding.ImageHandle = Handle;
  S.UndiBinding.DriverBindingHandle = Handle;
  return Core.InstallProtocol(&Handle, EFI_DRIVER_BINDING_PROTOCOL_GUID, &S.UndiBinding);
}

EFI_STATUS ComponentProtocols::InstallPxeBaseCode(Firmware& Core) {
  EFI_HANDLE Handle = nullptr;
  return Core.InstallProtocol(&Handle, EFI_PXE_BASE_CODE_PROTOCOL_GUID,
                              mState->PxeInterface.data());
}

EFI_STATUS ComponentProtocols::InstallGopVersion(Firmware& Core, std::u16string VersionText) {
  State& S = *mState;
  S.GopText = std::move(VersionText);
  S.Gop.Protocol.GetVersionText = &GopText;
  S.Gop.Text = S.GopText.data();
  EFI_HANDLE Handle = nullptr;
  return Core.InstallProtocol(&Handle, GopVersionProtocol, &S.Gop);
}

} // namespace emu::board
