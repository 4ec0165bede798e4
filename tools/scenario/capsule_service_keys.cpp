// Boot key "capsule-services": the platform's UpdateCapsule, OsIndicationsSupported and system
// resource table; and the "update-capsule" list of "left-by-os": capsules the OS of the boot
// before handed over through UpdateCapsule.
#include "tools/scenario/capsule_service_keys.h"

#include "platform/capsule_services/capsule_service_settings.h"
#include "tools/scenario/capsule_parts.h"
#include "tools/scenario/scenario_keys.h"

namespace dxe_tools {
namespace {

// Bounds one "update-capsule" list, before any of its capsules is read.
constexpr size_t kMaxRequests = 16;

// Each key that is absent leaves its setting as the spec already has it, so a scenario can change
// one of them alone.
void ReadCapsuleServiceKeys(const ScenarioNode& N, emu::board::BootSpec& Spec) {
  if (!N.Has("capsule-services")) {
    return;
  }
  ScenarioNode Services = N.Key("capsule-services");
  Services.Object({"update-capsule", "os-indications-supported", "esrt", "max-capsule-size"});
  auto& Settings = Spec.Parts.Get<emu::board::CapsuleServiceSettings>();
  if (Services.Has("update-capsule")) {
    Settings.UpdateCapsule = Services.Key("update-capsule").Bool();
  }
  if (Services.Has("os-indications-supported")) {
    Settings.OsIndicationsSupported = Services.Key("os-indications-supported").Integer();
  }
  if (Services.Has("esrt")) {
    Settings.SystemResourceTable = Services.Key("esrt").Bool();
  }
  if (Services.Has("max-capsule-size")) {
    // The arguments are the maximum and then the minimum: from 28 bytes, the size of a capsule
    // header, up to 1 GiB.
    Settings.MaxCapsuleSize = Services.Key("max-capsule-size").Integer(1ULL << 30, 28);
  }
}

constexpr const char* kNames[] = {"capsule-services"};

} // namespace

// ReadLeftByOs calls this with the list itself. The new list replaces the requests already in
// Spec, and an empty array leaves none.
void ReadOsUpdateCapsules(const ScenarioNode& N, emu::board::BootSpec& Spec) {
  N.Array();
  if (N.Value.size() > kMaxRequests) {
    N.Fail("expected at most " + std::to_string(kMaxRequests) + " capsules");
  }
  auto& Requests = Spec.Parts.Get<emu::board::OsCapsuleRequests>();
  Requests.Capsules.clear();
  for (size_t I = 0; I < N.Value.size(); ++I) {
    ScenarioNode C = N.Item(I);
    C.Object({"data", "fmp"});
    // The two answers are equal when both keys are given or neither is, so one comparison refuses
    // both cases.
    if (C.Has("data") == C.Has("fmp")) {
      C.Fail("expected one of \"data\" and \"fmp\"");
    }
    Requests.Capsules.push_back(C.Has("data") ? C.Key("data").Hex() : ReadFmpCapsule(C.Key("fmp")));
    // Checked after the bytes are in the list, so that raw data and a capsule built from parts go
    // through the same test.
    if (Requests.Capsules.back().size() < 28) {
      C.Fail("expected a capsule of at least its 28-byte header");
    }
  }
}

// The reader sits in the slot for keys of a boot, which takes a BootSpec; the middle slot, for
// readers that fill the whole Scenario, is unused.
extern const ScenarioKeys kCapsuleServiceKeys = {kNames, nullptr, ReadCapsuleServiceKeys};

} // namespace dxe_tools
