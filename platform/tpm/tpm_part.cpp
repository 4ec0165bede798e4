// The board's TPM: a libtpms TPM 2.0 or 1.2 powered on and started at the start of the boot with
// the NV memory it kept from the boot before, its PCR banks allocated as the board's settings
// ask, and EFI_TCG2_PROTOCOL / EFI_TCG_PROTOCOL on top. At the end: the log, every event and
// the final PCR values as the TPM reports them.
#include "platform/tpm/tpm_part.h"

#include <algorithm>

#include "platform/boot/boot_runner.h"
#include "platform/protocols/firmware_environment.h"
#include "platform/tpm/tcg2_protocol.h"
#include "platform/tpm/tcg_protocol.h"
#include "platform/tpm/tpm12_client.h"

namespace emu::board {
namespace {

std::string ManufacturerText(uint32_t Value) {
  std::string Text;
  for (int Shift = 24; Shift >= 0; Shift -= 8) {
    const char C = static_cast<char>((Value >> Shift) & 0xFF);
    if (C >= ' ' && C <= '~') {
      Text += C;
    }
  }
  return Text;
}

class TpmPart final : public BoardPart {
public:
  TpmPart(const TpmSettings& Settings, PartStore& Carried)
      : mSettings(Settings), mCarried(Carried) {}

  void Attach(Firmware& Core) override {
    mSeen.Kind = mSettings.Kind;
    if (mSettings.Kind != TpmKind::None) {
      PowerOn();
    }
    TpmDevice* Tpm20 = mSettings.Kind == TpmKind::Tpm20 ? mDevice.get() : nullptr;
    TpmDevice* Tpm12 = mSettings.Kind == TpmKind::Tpm12 ? mDevice.get() : nullptr;
    if (mSettings.Tcg2WithTpm()) {
      mTcg2 =
          std::make_unique<Tcg2Protocol>(EnvironmentOf(Core), Tpm20, mSettings.EventLogSize, mSeen);
      InstallOnNewHandle(Core, EFI_TCG2_PROTOCOL_GUID, mTcg2->Interface());
      mSeen.Tcg2Protocol = true;
    }
    if (mSettings.TcgWithTpm()) {
      mTcg =
          std::make_unique<TcgProtocol>(EnvironmentOf(Core), Tpm12, mSettings.EventLogSize, mSeen);
      InstallOnNewHandle(Core, EFI_TCG_PROTOCOL_GUID, mTcg->Interface());
      mSeen.TcgProtocol = true;
    }
  }

  void Collect(BootResult& Result) const override {
    TpmObservation& Out = Result.Parts.Get<TpmObservation>();
    Out = mSeen;
    const TcgEventLog* Log = nullptr;
    if (mSettings.Kind == TpmKind::Tpm20 && mTcg2) {
      Log = &mTcg2->Log();
      Out.LogFormat = "TCG_2";
    } else if (mSettings.Kind == TpmKind::Tpm12 && mTcg) {
      Log = &mTcg->Log();
      Out.LogFormat = "TCG_1_2";
    }
    if (Log != nullptr) {
      Out.EventLog.assign(Log->Bytes().begin(), Log->Bytes().end());
      Out.LogTruncated = Log->Truncated();
    }
    if (!mDevice) {
      return;
    }
    ReadPcrs(Out);
    // The TPM's NV memory stays with the board for its next boot.
    mCarried.Get<TpmNvState>() = {mSettings.Kind, mDevice->PermanentState()};
  }

private:
  void PowerOn() {
    TpmNvState& Nv = mCarried.Get<TpmNvState>();
    if (Nv.Kind != mSettings.Kind) {
      Nv = {mSettings.Kind, {}}; // another TPM in the socket: a factory-fresh one
    }
    if (mSettings.Kind == TpmKind::Tpm12) {
      mDevice = std::make_unique<TpmDevice>(TpmFamily::Tpm12, Nv.Permanent);
      Tpm12Client(*mDevice).Startup();
      mSeen.ActiveBanks = {TPM_ALG_SHA1};
      return;
    }
    mDevice = std::make_unique<TpmDevice>(TpmFamily::Tpm20, Nv.Permanent);
    Tpm2Client Tpm(*mDevice);
    Tpm.Startup();
    std::vector<TPM_ALG_ID> Wanted = mSettings.Banks;
    std::vector<TPM_ALG_ID> Allocated = Tpm.AllocatedBanks();
    std::sort(Wanted.begin(), Wanted.end());
    std::sort(Allocated.begin(), Allocated.end());
    // A new allocation takes effect at the next power-on, as the platform's firmware does it.
    if (Wanted != Allocated && Tpm.Allocate(Wanted)) {
      mDevice->PowerCycle();
      Tpm.Startup();
    }
    mSeen.ActiveBanks = Tpm.AllocatedBanks();
    mSeen.Manufacturer = ManufacturerText(Tpm.Manufacturer());
  }

  void ReadPcrs(TpmObservation& Out) const {
    for (TPM_ALG_ID Bank : Out.ActiveBanks) {
      TpmPcrBank Values{Bank, {}};
      if (mSettings.Kind == TpmKind::Tpm20) {
        Values.Values = Tpm2Client(*mDevice).ReadBank(Bank);
      } else {
        for (uint32_t Pcr = 0; Pcr < kTpmPcrCount; ++Pcr) {
          Values.Values.push_back(
              Tpm12Client(*mDevice).ReadPcr(Pcr).value_or(std::vector<uint8_t>()));
        }
      }
      Out.Pcrs.push_back(std::move(Values));
    }
  }

  TpmSettings mSettings;
  PartStore& mCarried;
  std::unique_ptr<TpmDevice> mDevice;
  std::unique_ptr<Tcg2Protocol> mTcg2;
  std::unique_ptr<TcgProtocol> mTcg;
  TpmObservation mSeen;
};

} // namespace

std::unique_ptr<BoardPart> MakeTpmPart(BoardContext& Board) {
  const TpmSettings* Settings = Board.Spec.Parts.Find<TpmSettings>();
  if (Settings == nullptr ||
      (Settings->Kind == TpmKind::None && !Settings->Tcg2WithTpm() && !Settings->TcgWithTpm())) {
    return nullptr;
  }
  return std::make_unique<TpmPart>(*Settings, Board.Carried);
}

} // namespace emu::board
