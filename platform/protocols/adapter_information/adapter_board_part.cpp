// The board part that brings the scenario's adapters: each on a handle of its own with the
// adapter information protocol and, when it has one, its device path, installed before the
// drivers load; every call made to them is collected for the report.
#include <list>

#include "common/firmware_services/efi_device_path.h"
#include "platform/boot/board_part.h"
#include "platform/boot/boot_runner.h"
#include "platform/protocols/adapter_information/adapter_instance.h"
#include "platform/protocols/firmware_environment.h"

namespace emu::board {
namespace {

class AdapterPart final : public BoardPart {
public:
  explicit AdapterPart(const AdapterSet& Set) : mSet(Set) { mSeen.Adapters = Set.Adapters; }

  void Attach(Firmware& Core) override {
    ProtocolEnvironment Environment = EnvironmentOf(Core);
    for (size_t I = 0; I < mSet.Adapters.size(); I++) {
      AdapterInstance& Adapter = mAdapters.emplace_back(Environment, mSet.Adapters[I], I, mSeen);
      EFI_HANDLE Handle = nullptr;
      InstallOnNewHandle(Core, EFI_ADAPTER_INFORMATION_PROTOCOL_GUID, Adapter.Interface(), &Handle);
      if (!Adapter.DevicePath().empty()) {
        Core.InstallProtocol(&Handle, EFI_DEVICE_PATH_PROTOCOL_GUID, Adapter.DevicePath().data());
      }
    }
  }
  void Collect(BootResult& Result) const override {
    Result.Parts.Get<AdapterObservations>() = mSeen;
  }

private:
  AdapterSet mSet;
  AdapterObservations mSeen;
  std::list<AdapterInstance> mAdapters; // stable addresses: the interfaces are handed out
};

} // namespace

std::unique_ptr<BoardPart> MakeAdapterPart(BoardContext& Board) {
  const AdapterSet* Set = Board.Spec.Parts.Find<AdapterSet>();
  if (Set == nullptr || Set->Adapters.empty()) {
    return nullptr;
  }
  return std::make_unique<AdapterPart>(*Set);
}

} // namespace emu::board
