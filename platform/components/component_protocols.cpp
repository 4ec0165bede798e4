// Component protocols with just the members the board driver calls; their layouts are those of
// the protocol interfaces, declared here since only this platform produces them.
#include "platform/components/component_protocols.h"

#include <array>
#include <cstring>

#include "common/firmware_services/protocols/loaded_image.h"

namespace emu::board {
namespace {

inline constexpr EFI_GUID kPxeBaseCodeProtocolGuid = {
    0x03C4E603, 0xAC28, 0x11D3, {0x9A, 0x2D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
inline constexpr EFI_GUID kDriverBindingProtocolGuid = {
    0x18A031AB, 0xB443, 0x4D1A, {0xA5, 0xC0, 0x0C, 0x09, 0x26, 0x1E, 0x9F, 0x71}};
inline constexpr EFI_GUID kGopVersionProtocolGuid = {
    0x651B7EBD, 0xCE13, 0x41D0, {0x82, 0xE5, 0xA0, 0x63, 0xAB, 0xBE, 0x9B, 0xB6}};
inline constexpr EFI_GUID kUndiDriverFileGuid = {
    0xC358B1F8, 0x8A88, 0x40B6, {0x89, 0xBB, 0x28, 0xEC, 0xD6, 0xED, 0xDB, 0x24}};

struct DriverBindingProtocol {
  VOID* Supported;
  VOID* Start;
  VOID* Stop;
  UINT32 Version;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE DriverBindingHandle;
};
static_assert(offsetof(DriverBindingProtocol, Version) == 24);

struct GopVersionProtocol;
typedef EFI_STATUS(EFIAPI* GopGetVersionText)(GopVersionProtocol* This, const CHAR8* Language,
                                              CHAR16** Version);
struct GopVersionProtocol {
  VOID* GetVersion; // not called by the drivers
  GopGetVersionText GetVersionText;
};

// A file path of one PIWG firmware-file node naming the UNDI driver, then the end node.
#pragma pack(push, 1)
struct UndiFilePath {
  UINT8 Type = 4, SubType = 6;
  UINT16 Length = 20;
  EFI_GUID File = kUndiDriverFileGuid;
  UINT8 EndType = 0x7F, EndSubType = 0xFF;
  UINT16 EndLength = 4;
};
#pragma pack(pop)
static_assert(sizeof(UndiFilePath) == 24);

// The protocol with the text it answers; the interface comes first, so This leads back to it.
struct GopInstance {
  GopVersionProtocol Protocol;
  CHAR16* Text;
};

EFI_STATUS EFIAPI GopText(GopVersionProtocol* This, const CHAR8*, CHAR16** Version) {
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
  DriverBindingProtocol UndiBinding{};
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
  return Core.InstallProtocol(&Handle, kDriverBindingProtocolGuid, &S.UndiBinding);
}

EFI_STATUS ComponentProtocols::InstallPxeBaseCode(Firmware& Core) {
  EFI_HANDLE Handle = nullptr;
  return Core.InstallProtocol(&Handle, kPxeBaseCodeProtocolGuid, mState->PxeInterface.data());
}

EFI_STATUS ComponentProtocols::InstallGopVersion(Firmware& Core, std::u16string VersionText) {
  State& S = *mState;
  S.GopText = std::move(VersionText);
  S.Gop.Protocol.GetVersionText = &GopText;
  S.Gop.Text = S.GopText.data();
  EFI_HANDLE Handle = nullptr;
  return Core.InstallProtocol(&Handle, kGopVersionProtocolGuid, &S.Gop);
}

} // namespace emu::board
