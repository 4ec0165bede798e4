// Assembles the machine and the platform protocols of one boot from its description.
#include "platform/boot/board_platform.h"

#include "platform/boot/board_part.h"
#include "platform/boot/boot_runner.h"
#include "platform/machine/fixed_registers.h"
#include "platform/machine/pm_timer.h"
#include "platform/machine/post_code_port.h"
#include "platform/protocols/platform_protocols.h"
#include "platform/protocols/smbios_dump.h"

namespace emu::board {

// Builds the machine of one boot, adds the platform protocols once a firmware exists and gathers
// what was observed. The constructor places the timer, the POST code port and the PCI window, then
// lets the registered factories add their parts; Attach binds the machine to the firmware's clock
// and log, creates the protocols and attaches the parts, and BeforeStep and Collect pass through
// the parts in the same order. The device pointers kept here belong to the machine, and Installed
// is null until Attach, so Collect must come after it.
struct BoardPlatform::Protocols {
  PostCodePort* PostCodes = nullptr;
  PmTimer* Timer = nullptr;
  std::unique_ptr<PlatformProtocols> Installed;
};

BoardPlatform::BoardPlatform(const BootSpec& Spec, PartStore* Carried)
    : mSpec(Spec), mProtocols(std::make_unique<Protocols>()) {
  // PmTimerRunning wins over PmTimerStuck: with both set the timer is neither stopped nor stuck,
  // with both clear it is stopped.
  mProtocols->Timer = &mMachine.AddPortDevice<PmTimer>(
      kAcpiPmTimerPort, 4, mMachine,
      PmTimerOptions{.Stopped = !Spec.PmTimerRunning && !Spec.PmTimerStuck,
                     .Stuck = !Spec.PmTimerRunning && Spec.PmTimerStuck});
  mProtocols->PostCodes = &mMachine.AddPortDevice<PostCodePort>(kPostCodePort, 1, mMachine);
  mPci = &mMachine.AddMmioDevice<PciConfigWindow>(kPciConfigWindowBase, kPciConfigWindowSize,
                                                  Spec.PciUnclaimedReadsZero);
  // Factories reach the machine and the PCI window by reference, so both must exist before the
  // first one runs.
  BoardContext Board{Spec, mMachine, *mPci, Carried != nullptr ? *Carried : mOwnCarried};
  for (BoardPartFactory Make : AllBoardParts()) {
    if (Make != nullptr) {
      if (auto Part = Make(Board)) {
        mParts.push_back(std::move(Part));
      }
    }
  }
}

// Defined here because the header only forward-declares Protocols and BoardPart, and unique_ptr
// needs the complete types to destroy them.
BoardPlatform::~BoardPlatform() = default;

void BoardPlatform::Attach(Firmware& Core) {
  mMachine.Attach(Core.Clock(), &Core.Log());
  PlatformProtocolOptions Options;
  Options.WithSmbios = mSpec.Protocols.Smbios;
  Options.Smbios.Major = mSpec.Protocols.SmbiosMajor;
  Options.Smbios.Minor = mSpec.Protocols.SmbiosMinor;
  Options.WithPcd = mSpec.Protocols.Pcd;
  Options.WithS3SaveState = mSpec.Protocols.S3SaveState;
  Options.WithStatusCodeRouter = mSpec.Protocols.RscHandler;
  // The exit-boot-services progress code goes out inside ExitBootServices, after its event group,
  // as stock firmware reports it.
  Options.ReportExitBootServices = true;
  // Values shrink to booleans here: 0 is false, while 1 and 5 are both true.
  for (const auto& [Token, Value] : mSpec.Pcds) {
    Options.PcdBooleans[Token] = Value != 0;
  }
  mProtocols->Installed = std::make_unique<PlatformProtocols>(Core, Options);
  for (const auto& Part : mParts) {
    Part->Attach(Core);
  }
}

void BoardPlatform::BeforeStep(Firmware& Core, std::string_view Step) {
  for (const auto& Part : mParts) {
    Part->BeforeStep(Core, Step);
  }
}

void BoardPlatform::Collect(BootResult& Result) const {
  Result.Parts.Get<PmTimerObservations>() = mProtocols->Timer->Observations();
  for (const auto& Code : mProtocols->PostCodes->Codes()) {
    Result.PostCodes.push_back({Code.Value, Code.TimeNs});
  }
  // A protocol that is null here leaves its section of the result empty.
  if (const auto& Router = mProtocols->Installed->StatusCodes) {
    for (const auto& Report : Router->Reports()) {
      Result.StatusCodes.push_back(
          {Report.CodeType, Report.Value, Report.HandlersCalled, Report.TimeNs});
    }
  }
  if (const auto& Smbios = mProtocols->Installed->Smbios) {
    for (const auto& Entry : Smbios->Structures()) {
      Result.Smbios.push_back({Entry.Handle, Entry.Bytes, Entry.Origin});
    }
    Result.SmbiosDump = SmbiosDmidecodeDump(Smbios->Table(), Smbios->Version());
  }
  if (const auto& S3 = mProtocols->Installed->S3) {
    Result.Parts.Get<S3BootScript>().Entries = S3->Entries();
  }
  for (const auto& Part : mParts) {
    Part->Collect(Result);
  }
}

} // namespace emu::board
