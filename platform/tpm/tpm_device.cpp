// The libtpms TPM: its NV callbacks keep the state in memory (no files), one device at a time.
#include "platform/tpm/tpm_device.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include <libtpms/tpm_error.h>
#include <libtpms/tpm_library.h>

namespace emu {
namespace {

// The library's one TPM, its NV blobs by name ("permall", "volatilestate", "savestate"), and
// the factory state of each family. Touched only by the holder of gTpmMutex.
std::mutex gTpmMutex;
thread_local bool tHolding = false;
std::map<std::string, std::vector<uint8_t>> gNv;
std::optional<std::vector<uint8_t>> gFactory[2];
constexpr const char* kPermanent = "permall";

TPM_RESULT NvInit() {
  return TPM_SUCCESS;
}

// The library frees what it loads with free(), so the copy is made with malloc().
TPM_RESULT NvLoad(unsigned char** Data, uint32_t* Length, uint32_t, const char* Name) {
  auto Found = gNv.find(Name);
  if (Found == gNv.end()) {
    return TPM_RETRY; // nothing stored: the library manufactures a fresh TPM
  }
  *Data = static_cast<unsigned char*>(std::malloc(Found->second.size() + 1));
  if (*Data == nullptr) {
    return TPM_FAIL;
  }
  std::memcpy(*Data, Found->second.data(), Found->second.size());
  *Length = static_cast<uint32_t>(Found->second.size());
  return TPM_SUCCESS;
}

TPM_RESULT NvStore(const unsigned char* Data, uint32_t Length, uint32_t, const char* Name) {
  gNv[Name].assign(Data, Data + Length);
  return TPM_SUCCESS;
}

TPM_RESULT NvDelete(uint32_t, const char* Name, TPM_BOOL MustExist) {
  if (gNv.erase(Name) == 0 && MustExist) {
    return TPM_RETRY;
  }
  return TPM_SUCCESS;
}

TPM_RESULT IoInit() {
  return TPM_SUCCESS;
}

// Firmware talks to the TPM at locality 0, with physical presence asserted as at power-on.
TPM_RESULT IoLocality(TPM_MODIFIER_INDICATOR* Locality, uint32_t) {
  *Locality = 0;
  return TPM_SUCCESS;
}

TPM_RESULT IoPhysicalPresence(TPM_BOOL* Present, uint32_t) {
  *Present = TRUE;
  return TPM_SUCCESS;
}

size_t FamilyIndex(TpmFamily Family) {
  return Family == TpmFamily::Tpm20 ? 0 : 1;
}

} // namespace

TpmDevice::TpmDevice(TpmFamily Family, std::vector<uint8_t> PermanentState) : mFamily(Family) {
  if (tHolding) {
    throw std::logic_error("a second TPM on the thread that holds one: libtpms has one TPM");
  }
  mHold = std::unique_lock<std::mutex>(gTpmMutex);
  tHolding = true;
  gNv.clear();
  std::optional<std::vector<uint8_t>>& Factory = gFactory[FamilyIndex(Family)];
  if (!PermanentState.empty()) {
    gNv[kPermanent] = std::move(PermanentState);
  } else if (Factory) {
    gNv[kPermanent] = *Factory;
  }
  try {
    PowerOn();
  } catch (...) {
    tHolding = false;
    throw;
  }
  if (!Factory) {
    Factory = gNv[kPermanent];
  }
}

TpmDevice::~TpmDevice() {
  TPMLIB_Terminate();
  gNv.clear();
  tHolding = false;
}

void TpmDevice::PowerOn() {
  static libtpms_callbacks Callbacks = {
      sizeof(libtpms_callbacks), NvInit, NvLoad, NvStore, NvDelete, IoInit, IoLocality,
      IoPhysicalPresence};
  // Each power-on starts from the permanent state only: no suspended session survives.
  gNv.erase("volatilestate");
  gNv.erase("savestate");
  if (TPMLIB_RegisterCallbacks(&Callbacks) != TPM_SUCCESS ||
      TPMLIB_ChooseTPMVersion(mFamily == TpmFamily::Tpm20
                                  ? TPMLIB_TPM_VERSION_2
                                  : TPMLIB_TPM_VERSION_1_2) != TPM_SUCCESS ||
      TPMLIB_MainInit() != TPM_SUCCESS) {
    TPMLIB_Terminate();
    throw std::runtime_error("libtpms could not start the TPM");
  }
}

void TpmDevice::PowerCycle() {
  TPMLIB_Terminate();
  PowerOn();
}

std::vector<uint8_t> TpmDevice::Execute(std::span<const uint8_t> Command) {
  std::vector<unsigned char> In(Command.begin(), Command.end());
  unsigned char* Response = nullptr;
  uint32_t ResponseSize = 0;
  uint32_t BufferSize = 0;
  const TPM_RESULT Result = TPMLIB_Process(&Response, &ResponseSize, &BufferSize, In.data(),
                                           static_cast<uint32_t>(In.size()));
  std::vector<uint8_t> Out;
  if (Result == TPM_SUCCESS && Response != nullptr) {
    Out.assign(Response, Response + ResponseSize);
  }
  std::free(Response);
  return Out;
}

std::vector<uint8_t> TpmDevice::PermanentState() const {
  auto Found = gNv.find(kPermanent);
  return Found == gNv.end() ? std::vector<uint8_t>() : Found->second;
}

} // namespace emu
