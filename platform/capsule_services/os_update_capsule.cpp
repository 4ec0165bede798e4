// The OS's UpdateCapsule: each capsule in its own buffer, described by a list of blocks of at most
// 4 KiB in one descriptor array per capsule, the arrays chained by continuation descriptors.
#include "platform/capsule_services/os_update_capsule.h"

#include <cstring>
#include <string>

#include "common/firmware_services/efi_runtime_services.h"
#include "common/firmware_services/layouts/capsule.h"
#include "platform/text/efi_text.h"

namespace emu::board {
namespace {

constexpr size_t kBlock = 4096;

std::string Described(const std::vector<std::vector<uint8_t>>& Capsules) {
  std::string Text;
  for (const auto& Capsule : Capsules) {
    EFI_GUID Guid{};
    if (Capsule.size() >= sizeof(Guid)) {
      std::memcpy(&Guid, Capsule.data(), sizeof(Guid));
    }
    Text += (Text.empty() ? "" : ", ") + GuidText(Guid) + " " + std::to_string(Capsule.size()) +
            " bytes";
  }
  return Text;
}

} // namespace

void OsUpdateCapsule(Firmware& Core, const OsCapsuleRequests& Requests,
                     std::vector<CapsuleServiceObservations::OsCall>& Calls) {
  // The capsules at addresses of their own, each at least a header long for the array.
  std::vector<std::vector<uint8_t>> Capsules = Requests.Capsules;
  for (auto& Capsule : Capsules) {
    if (Capsule.size() < sizeof(EFI_CAPSULE_HEADER)) {
      Capsule.resize(sizeof(EFI_CAPSULE_HEADER), 0);
    }
  }
  std::vector<EFI_CAPSULE_HEADER*> Headers;
  std::vector<std::vector<EFI_CAPSULE_BLOCK_DESCRIPTOR>> Lists(Capsules.size());
  for (size_t I = 0; I < Capsules.size(); I++) {
    Headers.push_back(reinterpret_cast<EFI_CAPSULE_HEADER*>(Capsules[I].data()));
    for (size_t At = 0; At < Capsules[I].size(); At += kBlock) {
      Lists[I].push_back({std::min(kBlock, Capsules[I].size() - At),
                          reinterpret_cast<EFI_PHYSICAL_ADDRESS>(Capsules[I].data() + At)});
    }
  }
  for (size_t I = 0; I < Lists.size(); I++) {
    // Lists[I + 1] does not move any more: every list is complete but for its last descriptor.
    Lists[I].push_back({0, I + 1 < Lists.size()
                               ? reinterpret_cast<EFI_PHYSICAL_ADDRESS>(Lists[I + 1].data())
                               : 0});
  }
  EFI_RUNTIME_SERVICES* Rt = Core.RuntimeServices();
  const std::string What = Described(Capsules);
  [&] {
    UINT64 MaxSize = 0;
    EFI_RESET_TYPE ResetType = EfiResetCold;
    Calls.push_back({"QueryCapsuleCapabilities", What, EFI_ABORTED});
    Calls.back().Status =
        Rt->QueryCapsuleCapabilities(Headers.data(), Headers.size(), &MaxSize, &ResetType);
    if (EFI_ERROR(Calls.back().Status)) {
      return; // the OS gives up and runs on
    }
    Calls.push_back({"UpdateCapsule", What, EFI_ABORTED});
    Calls.back().Status = Rt->UpdateCapsule(
        Headers.data(), Headers.size(),
        Lists.empty() ? 0 : reinterpret_cast<EFI_PHYSICAL_ADDRESS>(Lists[0].data()));
    if (EFI_ERROR(Calls.back().Status)) {
      return;
    }
    Calls.push_back(
        {"ResetSystem",
         ResetType == EfiResetWarm ? "warm, as the query said" : "cold, as the query said",
         EFI_ABORTED});
    Rt->ResetSystem(ResetType, EFI_SUCCESS, 0, nullptr);
  }();
}

} // namespace emu::board
