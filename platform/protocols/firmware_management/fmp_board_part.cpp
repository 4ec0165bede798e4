// The board part that brings the scenario's firmware-management instances (with their device
// paths), capsule handlers with the list that declares them, progress display and
// device-path-to-text protocol: each is installed on a handle of its own before the drivers load,
// and every SetImage call is collected for the report.
#include <algorithm>
#include <cstring>
#include <list>
#include <optional>
#include <string>

#include "common/firmware_services/board_guids.h"
#include "common/firmware_services/efi_device_path.h"
#include "common/firmware_services/efi_runtime_services.h"
#include "common/firmware_services/protocols/capsule_handler.h"
#include "platform/boot/board_part.h"
#include "platform/boot/boot_runner.h"
#include "platform/protocols/firmware_environment.h"
#include "platform/protocols/firmware_management/capsule_handler.h"
#include "platform/protocols/firmware_management/device_path_to_text.h"
#include "platform/protocols/firmware_management/fmp_instance.h"
#include "platform/protocols/firmware_management/progress_display.h"

namespace emu::board {

namespace {

// The instances' device images as they stand between boots: what SetImage wrote stays written.
struct CarriedFlash {
  std::vector<std::vector<FmpFlashImage>> Instances;
};

class FmpPart final : public BoardPart {
public:
  FmpPart(const FmpInstanceSet& Set, CarriedFlash& Flash) : mSet(Set), mFlash(Flash) {
    for (size_t I = 0; I < mSet.Instances.size(); I++) {
      if (mSet.Instances[I].Name.empty()) {
        mSet.Instances[I].Name = "fmp" + std::to_string(I);
      }
    }
    mSeen.Instances = mSet.Instances;
    mSeen.Handlers = Set.Handlers;
    mFlash.Instances.resize(std::max(mFlash.Instances.size(), mSet.Instances.size()));
  }

  void Attach(Firmware& Core) override {
    ProtocolEnvironment Environment = EnvironmentOf(Core);
    for (size_t I = 0; I < mSet.Instances.size(); I++) {
      const FmpInstanceSpec& Spec = mSet.Instances[I];
      FmpInstance& Instance =
          mInstances.emplace_back(Environment, Spec, I, mSeen, mFlash.Instances[I]);
      EFI_HANDLE Handle = nullptr;
      InstallOnNewHandle(Core, EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID, Instance.Interface(),
                         &Handle);
      if (!Spec.DevicePath.empty() && Handle != nullptr) {
        std::vector<uint8_t>& Path = mPaths.emplace_back(Spec.DevicePath);
        Path.insert(Path.end(), {0x7F, 0xFF, 0x04, 0x00});
        Core.InstallProtocol(&Handle, EFI_DEVICE_PATH_PROTOCOL_GUID, Path.data());
      }
      if (Spec.LastUpdateTime) {
        // Left by the board's own update code, not by a driver of this boot.
        Core.NonVolatileVariables().NonVolatile.Put(u"LastUpdateTime", Spec.ImageType,
                                                    EFI_VARIABLE_NON_VOLATILE |
                                                        EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                                        EFI_VARIABLE_RUNTIME_ACCESS,
                                                    *Spec.LastUpdateTime);
      }
    }
    if (mSet.DevicePathToText) {
      mToText.emplace(Environment);
      InstallOnNewHandle(Core, EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID, mToText->Interface());
    }
    for (size_t I = 0; I < mSet.Handlers.size(); I++) {
      CapsuleHandler& Handler = mHandlers.emplace_back(Environment, mSet.Handlers[I], I, mSeen);
      InstallOnNewHandle(Core, Handler.Guid(), Handler.Interface());
    }
    PublishHandlerList(Core);
    if (mSet.ProgressDisplay) {
      mDisplay.emplace(Environment, mSeen);
      InstallOnNewHandle(Core, ProgressDisplayProtocol, mDisplay->Interface());
    }
  }
  void Collect(BootResult& Result) const override {
    FmpObservations& Seen = Result.Parts.Get<FmpObservations>();
    Seen = mSeen;
    Seen.Flash.assign(mFlash.Instances.begin(),
                      mFlash.Instances.begin() +
                          static_cast<std::ptrdiff_t>(mSet.Instances.size()));
  }

private:
  // The capsule-handler list: a count, 4 reserved bytes, then the declared handlers' GUIDs;
  // published only when a handler is declared.
  void PublishHandlerList(Firmware& Core) {
    std::vector<EFI_GUID> Declared;
    for (const CapsuleHandlerSpec& Handler : mSet.Handlers) {
      if (Handler.Declared) {
        Declared.push_back(Handler.Guid);
      }
    }
    if (Declared.empty()) {
      return;
    }
    const auto Count = static_cast<uint32_t>(Declared.size());
    mHandlerList.resize(sizeof(CAPSULE_HANDLER_LIST_HEADER) + Count * sizeof(EFI_GUID));
    std::memcpy(mHandlerList.data(), &Count, sizeof(Count));
    std::memcpy(mHandlerList.data() + sizeof(CAPSULE_HANDLER_LIST_HEADER), Declared.data(),
                Count * sizeof(EFI_GUID));
    Core.InstallConfigurationTable(gCapsuleHandlerListGuid, mHandlerList.data());
  }

  FmpInstanceSet mSet;
  CarriedFlash& mFlash;
  FmpObservations mSeen;
  std::list<FmpInstance> mInstances; // stable addresses: the interfaces are handed out
  std::list<CapsuleHandler> mHandlers;
  std::optional<ProgressDisplay> mDisplay;
  std::optional<DevicePathToText> mToText;
  std::list<std::vector<uint8_t>> mPaths; // the instances' device paths, at stable addresses
  std::vector<uint8_t> mHandlerList;      // the configuration table's bytes, for the boot
};

} // namespace

std::unique_ptr<BoardPart> MakeFmpPart(BoardContext& Board) {
  const FmpInstanceSet* Set = Board.Spec.Parts.Find<FmpInstanceSet>();
  if (Set == nullptr || (Set->Instances.empty() && Set->Handlers.empty() && !Set->ProgressDisplay &&
                         !Set->DevicePathToText)) {
    return nullptr;
  }
  return std::make_unique<FmpPart>(*Set, Board.Carried.Get<CarriedFlash>());
}

} // namespace emu::board
