// The board part of the platform's capsule services: OsIndicationsSupported set before the
// drivers load, and the system resource table built from the firmware-management instances once
// ready to boot is over, installed in the configuration table for the OS.
#include <memory>

#include "common/firmware_services/efi_runtime_services.h"
#include "common/firmware_services/layouts/capsule.h"
#include "platform/boot/board_part.h"
#include "platform/boot/boot_runner.h"
#include "platform/capsule_services/capsule_service_settings.h"
#include "platform/capsule_services/esrt_table.h"

namespace emu::board {
namespace {

// 8BE4DF61-93CA-11D2-AA0D-00E098032B8C, the global variable GUID.
constexpr EFI_GUID kGlobalVariable = {
    0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

class CapsuleServicesPart final : public BoardPart {
public:
  explicit CapsuleServicesPart(const CapsuleServiceSettings& Settings) : mSettings(Settings) {}

  void Attach(Firmware& Core) override {
    if (mSettings.OsIndicationsSupported != 0) {
      uint8_t Value[8];
      for (int I = 0; I < 8; I++) {
        Value[I] = static_cast<uint8_t>(mSettings.OsIndicationsSupported >> (8 * I));
      }
      // Volatile, as the firmware sets it anew at every boot.
      if (!EFI_ERROR(Core.SetVariable(u"OsIndicationsSupported", kGlobalVariable,
                                      EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                                      Value))) {
        mSeen.OsIndicationsSupported = mSettings.OsIndicationsSupported;
      }
    }
  }

  void BeforeStep(Firmware& Core, std::string_view Step) override {
    if (Step != "exit boot services" || !mSettings.SystemResourceTable) {
      return;
    }
    mTable = BuildEsrt(Core, &mSeen.EsrtEntries);
    if (!EFI_ERROR(Core.InstallConfigurationTable(EFI_SYSTEM_RESOURCE_TABLE_GUID, mTable.data()))) {
      mSeen.Esrt = mTable;
    }
  }

  void Collect(BootResult& Result) const override {
    auto& Seen = Result.Parts.Get<CapsuleServiceObservations>();
    Seen.OsIndicationsSupported = mSeen.OsIndicationsSupported;
    Seen.Esrt = mSeen.Esrt;
    Seen.EsrtEntries = mSeen.EsrtEntries;
  }

private:
  CapsuleServiceSettings mSettings;
  CapsuleServiceObservations mSeen;
  std::vector<uint8_t> mTable; // stays where the configuration table points until the boot ends
};

} // namespace

std::unique_ptr<BoardPart> MakeCapsuleServicesPart(BoardContext& Board) {
  const auto* Settings = Board.Spec.Parts.Find<CapsuleServiceSettings>();
  return std::make_unique<CapsuleServicesPart>(Settings != nullptr ? *Settings
                                                                   : CapsuleServiceSettings{});
}

} // namespace emu::board
