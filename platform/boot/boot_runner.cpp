// The boot timeline of one boot, run on a board assembled from the scenario.
#include "platform/boot/boot_runner.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "common/firmware_services/efi_boot_services.h"
#include "common/firmware_services/efi_runtime_services.h"
#include "common/firmware_services/layouts/capsule.h"
#include "platform/boot/board_platform.h"
#include "platform/boot/variable_store_settings.h"
#include "platform/capsule_services/capsule_service_settings.h"
#include "platform/capsule_services/os_update_capsule.h"
#include "platform/components/hob_records.h"
#include "platform/firmware/hob_list_builder.h"
#include "platform/protocols/file_system/disk_part.h"
#include "platform/protocols/firmware_management/fmp_settings.h"
#include "platform/protocols/milestones.h"

namespace emu::board {
namespace {

// Capsule HOBs point at memory the previous boot left; here the capsules live in buffers that
// outlast the boot's firmware.
using CapsuleMemory = std::vector<std::vector<uint8_t>>;

// Runs a scenario's boots one after another, each on a new board and firmware. BootRunner::Boot
// picks the spec, builds the HOB list, attaches the platform and drives a Timeline from driver
// load to the OS's capsule hand-over, then collects the result. The variable store, the parts'
// carried data and the capsules a warm reset keeps live in the runner and pass from boot to boot,
// so the order of boots matters. Capsule HOBs hold plain addresses into the Capsules buffers,
// which therefore have to outlive the firmware.
std::vector<uint8_t> BuildHobList(const BootSpec& Spec, CapsuleMemory& Capsules,
                                  const std::vector<std::vector<uint8_t>>& Persisted) {
  // An empty vector stands for a boot without a HOB list, and Boot reports it as such.
  if (!Spec.HobList) {
    return {};
  }
  HobListBuilder Builder;
  if (Spec.TscFrequencyHz) {
    uint8_t Data[8];
    for (int I = 0; I < 8; ++I) {
      // Lowest byte first: 0x12345678 is stored as 78 56 34 12, followed by four zero bytes.
      Data[I] = static_cast<uint8_t>(*Spec.TscFrequencyHz >> (8 * I));
    }
    Builder.AddGuid(gTscFrequencyHobGuid, Data);
  }
  for (const auto& Hob : Spec.Hobs) {
    if (Hob.What == HobSpec::Capsule) {
      // Growing Capsules moves the inner vectors but not their heap buffers, so addresses already
      // written into HOBs stay valid.
      const auto& Image = Capsules.emplace_back(Hob.Data);
      Builder.AddCapsule(reinterpret_cast<uintptr_t>(Image.data()),
                         Hob.CapsuleLength.value_or(Image.size()));
    } else if (Hob.What == HobSpec::Raw) {
      Builder.AddRaw(Hob.Data);
    } else {
      Builder.AddGuid(Hob.Name, Hob.Data);
    }
  }
  // What UpdateCapsule kept across the warm reset, where the capsule's header says it starts.
  for (const auto& Capsule : Persisted) {
    // A copy, so that drivers work on this boot's own buffer and the kept capsule reaches the
    // result unchanged.
    const auto& Image = Capsules.emplace_back(Capsule);
    Builder.AddCapsule(reinterpret_cast<uintptr_t>(Image.data()), Image.size());
  }
  return Builder.Build();
}

// The variables of the scenario go into the store before the first boot; volatile ones are set
// through the firmware once it exists.
void PreloadVariables(const Scenario& Board, VariableStore& Store) {
  for (const auto& V : Board.Variables) {
    // Tested first, so a variable that also has the non-volatile bit goes into HardwareErrors
    // alone.
    if (V.Attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) {
      Store.HardwareErrors.Put(V.Name, V.Guid, V.Attributes, V.Data);
    } else if (V.Attributes & EFI_VARIABLE_NON_VOLATILE) {
      Store.NonVolatile.Put(V.Name, V.Guid, V.Attributes, V.Data);
    }
  }
}

// What a boot starts from, once the OS's hand-over is in place: the cross-boot rules compare it.
BootStart StartOf(const BootSpec& Spec, const CapsuleMemory& Capsules, const VariableStore& Store,
                  const PartStore& Carried) {
  // Start points at the live store and does not copy it, so it describes the start only until a
  // driver writes a variable.
  BootStart Start{&Store, VolumesCarried(Carried), Capsules};
  if (const auto* Disks = Spec.Parts.Find<DiskSet>()) {
    for (const auto& File : Disks->LeftByOs.Files) {
      Start.Handover.push_back(File.Data);
    }
  }
  return Start;
}

// Runs the steps of one boot in order, skipping every step after the boot has ended.
class Timeline {
public:
  Timeline(Firmware& Core, BoardPlatform& Platform, BootResult& Result,
           const BootRunner::StepHook& Hook)
      : mCore(Core), mPlatform(Platform), mResult(Result), mHook(Hook) {}

  template <class Body>
  void Step(std::string Name, Body&& Work) {
    // A step skipped here leaves no entry, so the last entry in Steps is the step in which the
    // boot ended.
    if (mCore.BootEnded()) {
      return;
    }
    // A step's records run from the first index up to, but not including, EndRecord: with 10
    // records before and 14 after, they are 10 to 13.
    TimelineStep Step{std::move(Name), mCore.Clock().Nanoseconds(), 0, mCore.Log().Records().size(),
                      0};
    // The parts act inside the same Run as the work, so the time and records they cause count
    // towards this step.
    mCore.Run([&] {
      mPlatform.BeforeStep(mCore, Step.Name);
      Work();
    });
    Step.EndNs = mCore.Clock().Nanoseconds();
    Step.EndRecord = mCore.Log().Records().size();
    mResult.Steps.push_back(Step);
    // The hook runs last, when the step's end time and end record are filled in.
    if (mHook) {
      mHook(mCore, mResult.Steps.back());
    }
  }

private:
  Firmware& mCore;
  BoardPlatform& mPlatform;
  BootResult& mResult;
  const BootRunner::StepHook& mHook;
};

} // namespace

std::vector<TraceRecord> BootResult::Of(TraceKind Kind) const {
  std::vector<TraceRecord> Found;
  std::copy_if(Records.begin(), Records.end(), std::back_inserter(Found),
               [Kind](const TraceRecord& R) { return R.Kind == Kind; });
  return Found;
}

// Gives the first step of that name. A boot that ended early lacks the later steps, so callers
// must expect null.
const TimelineStep* BootResult::Step(std::string_view Name) const {
  for (const auto& S : Steps) {
    if (S.Name == Name) {
      return &S;
    }
  }
  return nullptr;
}

// Keeps what follows the first colon: "BoardInitDxe:PublishPlatformFvi" gives
// "PublishPlatformFvi", and a name without a colon comes back whole.
std::string BootResult::FunctionName(const std::string& CodeName) {
  size_t Colon = CodeName.find(':');
  return Colon == std::string::npos ? CodeName : CodeName.substr(Colon + 1);
}

// Takes the callback's name from the record's origin, or from Detail when the origin names none,
// and compares it exactly once any prefix up to the colon is cut off.
std::vector<TraceRecord> BootResult::CallbacksOf(std::string_view Function) const {
  std::vector<TraceRecord> Found;
  for (const auto& R : Records) {
    if (R.Kind == TraceKind::CallbackRun &&
        FunctionName(R.Origin.Callback.empty() ? R.Detail : R.Origin.Callback) == Function) {
      Found.push_back(R);
    }
  }
  return Found;
}

BootRunner::BootRunner(Scenario Board, DriverPaths Drivers)
    : mBoard(std::move(Board)), mDrivers(std::move(Drivers)) {
  // Image mode for whole suites: DXE_IMAGES names a folder of shipped images that stand in for
  // the drivers' shared objects (the scenario and sweep tests run again that way).
  if (const char* Images = std::getenv("DXE_IMAGES");
      Images != nullptr && *Images != '\0' && mDrivers.Board.ends_with(".so")) {
    // Reached only for a board driver path ending in ".so", so paths that already name .efi images
    // are left alone.
    mDrivers = ImagesIn(Images);
  }
  // Boot indexes Boots with size() - 1, so the list must not be empty; a scenario without boots
  // gets one default spec.
  if (mBoard.Boots.empty()) {
    mBoard.Boots.emplace_back();
  }
  // Done once per runner and not per boot, so what one boot writes or deletes is what the next one
  // finds.
  PreloadVariables(mBoard, mStore);
}

BootResult BootRunner::Boot() {
  // Past the end of the list the last spec repeats: with two specs, successive boots use 0, 1, 1,
  // 1.
  const BootSpec& Spec = mBoard.Boots[std::min<size_t>(mNext, mBoard.Boots.size() - 1)];
  BootResult Result;
  Result.Index = mNext++;

  // Capsules and Platform are declared before Core and so destroyed after it; the firmware holds
  // addresses into the one and the host machine of the other.
  CapsuleMemory Capsules;
  BoardPlatform Platform(Spec, &mCarried);
  if (const auto* Store = Spec.Parts.Find<VariableStoreSettings>()) {
    ApplyVariableStoreSettings(*Store, mStore);
  }
  FirmwareOptions Options;
  Options.SystemTableRevision = Spec.SystemTableRevision;
  if (Spec.StartTime) {
    Options.StartTime = *Spec.StartTime;
  }
  Options.Variables = &mStore;
  Options.Machine = Platform.Host();
  Options.HobList = BuildHobList(Spec, Capsules, mPersistedCapsules);
  const auto* Services = Spec.Parts.Find<CapsuleServiceSettings>();
  // Update capsules are accepted unless the settings turn them off; the list then holds the FMP
  // capsule GUID and that of each handler, and otherwise stays empty.
  if (Services == nullptr || Services->UpdateCapsule) {
    Options.UpdateCapsuleGuids.push_back(EFI_FIRMWARE_MANAGEMENT_CAPSULE_ID_GUID);
    if (const auto* Fmp = Spec.Parts.Find<FmpInstanceSet>()) {
      for (const auto& Handler : Fmp->Handlers) {
        Options.UpdateCapsuleGuids.push_back(Handler.Guid);
      }
    }
  }
  if (Services != nullptr) {
    Options.MaxCapsuleSize = Services->MaxCapsuleSize;
  }
  // Copied now, because Options is moved into the firmware below.
  Result.Parts.Get<HobListSeen>() = {!Options.HobList.empty(), Options.HobList};
  for (const auto& Rule : Spec.Faults) {
    Options.Faults.Add(Rule);
  }
  Firmware Core(std::move(Options));
  Platform.Attach(Core);
  // Volatile variables are set for the runner's first boot only; later boots start without them.
  if (Result.Index == 0) {
    for (const auto& V : mBoard.Variables) {
      if ((V.Attributes & (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_HARDWARE_ERROR_RECORD)) == 0) {
        Core.SetVariable(V.Name, V.Guid, V.Attributes, V.Data);
      }
    }
  }

  // Must come before the first step, while the store and the carried data are still as this boot
  // found them.
  mRules.BootStarting(StartOf(Spec, Capsules, mStore, mCarried));

  Timeline Steps(Core, Platform, Result, mHook);
  if (Spec.Connected == DriversConnected::BeforeLoad) {
    Steps.Step("drivers connected", [&] { InstallDriversConnected(Core); });
  }
  auto Load = [&](const std::string& Path) {
    EFI_HANDLE Image = nullptr;
    // A driver that fails to load is not started, and the timeline goes on without it.
    if (!EFI_ERROR(Core.LoadHostImage(Path, &Image))) {
      Core.StartImage(Image);
    }
  };
  if (Spec.LoadBoardDriver) {
    Steps.Step("load BoardInitDxe", [&] { Load(mDrivers.Board); });
  }
  if (Spec.LoadCapsuleDriver) {
    Steps.Step("load DiskCapsuleDxe", [&] { Load(mDrivers.Capsule); });
  }
  if (Spec.Protocols.PciEnumerationComplete) {
    Steps.Step("PCI enumeration complete", [&] { InstallPciEnumerationComplete(Core); });
  }
  const ProtocolSet& Components = Spec.Protocols;
  // With none of the three asked for, the timeline gets no step of this name.
  if (Components.PxeBaseCode || Components.UndiVersion || Components.GopVersion) {
    Steps.Step("component protocols", [&] {
      if (Components.UndiVersion) {
        Platform.Components().InstallUndiDriver(Core, *Components.UndiVersion);
      }
      if (Components.PxeBaseCode) {
        Platform.Components().InstallPxeBaseCode(Core);
      }
      if (Components.GopVersion) {
        Platform.Components().InstallGopVersion(Core, *Components.GopVersion);
      }
    });
  }
  Steps.Step("end of DXE", [&] { Core.SignalEventGroup(EFI_EVENT_GROUP_END_OF_DXE); });
  // BeforeLoad has had its step above, so it counts as 0 here.
  int Connections = Spec.Connected == DriversConnected::Once    ? 1
                    : Spec.Connected == DriversConnected::Twice ? 2
                                                                : 0;
  for (int I = 0; I < Connections; ++I) {
    // Parts act on these exact names: the board-devices part waits for "drivers connected #2" to
    // connect a late console, so a renamed step would leave it without input.
    Steps.Step(Connections == 1 ? "drivers connected"
                                : "drivers connected #" + std::to_string(I + 1),
               [&] { InstallDriversConnected(Core); });
  }
  Steps.Step("ready to boot", [&] { Core.SignalEventGroup(EFI_EVENT_GROUP_READY_TO_BOOT); });
  Steps.Step("exit boot services", [&] { Core.ExitBootServices(); });
  // SetVirtualAddressMap is a runtime service that UEFI allows only after ExitBootServices, hence
  // its place here.
  Steps.Step("virtual-address change", [&] { Core.SetVirtualAddressMap(); });
  // The OS of this boot hands over what the next boot's description says it left through
  // UpdateCapsule, then resets.
  const BootSpec& Next = mBoard.Boots[std::min<size_t>(mNext, mBoard.Boots.size() - 1)];
  std::vector<CapsuleServiceObservations::OsCall> OsCalls;
  // mNext was advanced at the start of Boot, so Next is the following spec, or the last one again
  // once the list is used up.
  if (const auto* Requests = Next.Parts.Find<OsCapsuleRequests>();
      Requests != nullptr && !Requests->Capsules.empty()) {
    Steps.Step("OS UpdateCapsule", [&] { OsUpdateCapsule(Core, *Requests, OsCalls); });
  }

  Core.FinishBoot();
  Result.Records = Core.Log().Records();
  Result.Reset = Core.Reset();
  Result.Images = Core.Images();
  Result.EndNs = Core.Clock().Nanoseconds();
  // Runs while Core is alive, since parts still read from the firmware, such as its console text.
  Platform.Collect(Result);
  // std::as_const gives the three pointers one type, which the braced list needs.
  for (const VariableTable* Table :
       {&std::as_const(mStore.NonVolatile), &std::as_const(mStore.HardwareErrors),
        &Core.VolatileVariables()}) {
    Result.Variables.insert(Result.Variables.end(), Table->All().begin(), Table->All().end());
  }
  auto& ServicesSeen = Result.Parts.Get<CapsuleServiceObservations>();
  ServicesSeen.OsCalls = std::move(OsCalls);
  // These are the capsules this boot received; they go to the result before the ones it leaves
  // behind take their place.
  ServicesSeen.CapsulesCarried = std::move(mPersistedCapsules);
  mPersistedCapsules.clear();
  // Only a plain warm reset hands capsules on. After another reset type, a power loss, a hang, a
  // breach or a boot without a reset, the next boot gets none.
  if (Result.Reset && !Result.Reset->PowerLoss && !Result.Reset->Hang && !Result.Reset->Breach &&
      Result.Reset->Type == EfiResetWarm) {
    mPersistedCapsules = Core.PersistedCapsules(); // memory a warm reset keeps
  }
  mRules.BootEnded(Result);
  return Result;
}

// Zero means as many boots as there are specs, counted from where the runner stands: a second call
// does not start over but repeats the last spec.
std::vector<BootResult> BootRunner::BootAll(unsigned Count) {
  if (Count == 0) {
    Count = static_cast<unsigned>(mBoard.Boots.size());
  }
  std::vector<BootResult> Results;
  for (unsigned I = 0; I < Count; ++I) {
    Results.push_back(Boot());
  }
  return Results;
}

DriverPaths DriversIn(const std::string& Directory) {
  return {Directory + "/BoardInitDxe.so", Directory + "/DiskCapsuleDxe.so"};
}

DriverPaths ImagesIn(const std::string& Directory) {
  return {Directory + "/BoardInitDxe.efi", Directory + "/DiskCapsuleDxe.efi"};
}

} // namespace emu::board
