// The board part that brings the scenario's firmware-management instances, capsule handlers and
// progress display: each is installed on
// a handle of its own before the drivers load, and every SetImage call is collected for the report.
#include <list>
#include <optional>

#include "common/firmware_services/efi_runtime_services.h"
#include "platform/boot/board_part.h"
#include "platform/boot/boot_runner.h"
#include "platform/protocols/firmware_environment.h"
#include "platform/protocols/firmware_management/capsule_handler.h"
#include "platform/protocols/firmware_management/fmp_instance.h"
#include "platform/protocols/firmware_management/progress_display.h"

namespace emu::board {

namespace {

class FmpPart final : public BoardPart {
public:
  explicit FmpPart(const FmpInstanceSet& Set) : mSet(Set) {
    mSeen.Instances = Set.Instances;
    mSeen.Handlers = Set.Handlers;
  }

  void Attach(Firmware& Core) override {
    ProtocolEnvironment Environment = EnvironmentOf(Core);
    for (size_t I = 0; I < mSet.Instances.size(); I++) {
      const FmpInstanceSpec& Spec = mSet.Instances[I];
      FmpInstance& Instance = mInstances.emplace_back(Environment, Spec, I, mSeen);
      InstallOnNewHandle(Core, EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID, Instance.Interface());
      if (Spec.LastUpdateTime) {
        // Left by the board's own update code, not by a driver of this boot.
        Core.NonVolatileVariables().NonVolatile.Put(u"LastUpdateTime", Spec.ImageType,
                                                    EFI_VARIABLE_NON_VOLATILE |
                                                        EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                                        EFI_VARIABLE_RUNTIME_ACCESS,
                                                    *Spec.LastUpdateTime);
      }
    }
    for (size_t I = 0; I < mSet.Handlers.size(); I++) {
      CapsuleHandler& Handler = mHandlers.emplace_back(Environment, mSet.Handlers[I], I, mSeen);
      InstallOnNewHandle(Core, Handler.Guid(), Handler.Interface());
    }
    if (mSet.ProgressDisplay) {
      mDisplay.emplace(Environment, mSeen);
      InstallOnNewHandle(Core, ProgressDisplayProtocol, mDisplay->Interface());
    }
  }
  void Collect(BootResult& Result) const override { Result.Parts.Get<FmpObservations>() = mSeen; }

private:
  FmpInstanceSet mSet;
  FmpObservations mSeen;
  std::list<FmpInstance> mInstances; // stable addresses: the interfaces are handed out
  std::list<CapsuleHandler> mHandlers;
  std::optional<ProgressDisplay> mDisplay;
};

} // namespace

std::unique_ptr<BoardPart> MakeFmpPart(BoardContext& Board) {
  const FmpInstanceSet* Set = Board.Spec.Parts.Find<FmpInstanceSet>();
  if (Set == nullptr ||
      (Set->Instances.empty() && Set->Handlers.empty() && !Set->ProgressDisplay)) {
    return nullptr;
  }
  return std::make_unique<FmpPart>(*Set);
}

} // namespace emu::board
