// Multi-processor services: processor counts, the caller's number, and procedures started on all
// application processors on real threads.
#include "platform/cpu/mp_services.h"

#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/image_mode/image_traps.h"
#include "platform/machine/text.h"

namespace emu {
namespace {

// FNV-1a over the bytes the processors share.
uint64_t HashOf(const void* Data, size_t Size) {
  // With Size 0 the start value is returned and Data is never read, which lets RunOnAps pass a
  // null argument.
  uint64_t Hash = 0xCBF29CE484222325ULL;
  const auto* Bytes = static_cast<const uint8_t*>(Data);
  for (size_t I = 0; I < Size; ++I) {
    Hash = (Hash ^ Bytes[I]) * 0x100000001B3ULL;
  }
  return Hash;
}

bool OnBootProcessor() {
  // Index 0 is the boot processor. RunOnAps gives each thread it starts an index from 1 up.
  return Machine::CurrentProcessorIndex() == 0;
}

} // namespace

// The services are static functions that ignore This and find their object here; the latest
// constructed instance holds the pointer.
MpServices* MpServices::sLive = nullptr;

MpServices::MpServices(ProtocolEnvironment Environment, Machine& Hardware,
                       size_t SharedArgumentBytes)
    : mEnvironment(std::move(Environment)), mHardware(Hardware),
      mSharedArgumentBytes(SharedArgumentBytes) {
  mInterface.GetNumberOfProcessors = GetNumberOfProcessors;
  mInterface.StartupAllAPs = StartupAllAPs;
  mInterface.WhoAmI = WhoAmI;
  sLive = this;
}

MpServices::~MpServices() {
  // Leaves the pointer alone when a newer instance has replaced this one.
  if (sLive == this) {
    sLive = nullptr;
  }
}

EFI_STATUS EFIAPI MpServices::GetNumberOfProcessors(EFI_MP_SERVICES_PROTOCOL*, UINTN* Count,
                                                    UINTN* Enabled) {
  if (sLive == nullptr) {
    return EFI_NOT_READY;
  }
  // Tested before Enter, so a call from an application processor returns without touching the
  // environment.
  if (!OnBootProcessor()) {
    return EFI_DEVICE_ERROR; // a boot-processor-only service
  }
  MpServices& Self = *sLive;
  // A status from Enter goes straight to the caller, and both outputs keep their old values.
  if (auto Fault = Self.mEnvironment.Enter("MP.GetNumberOfProcessors", TPL_HIGH_LEVEL)) {
    return *Fault;
  }
  if (Count == nullptr || Enabled == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = Self.mHardware.ProcessorCount();
  *Enabled = *Count;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MpServices::WhoAmI(EFI_MP_SERVICES_PROTOCOL*, UINTN* Number) {
  if (sLive == nullptr) {
    return EFI_NOT_READY;
  }
  // Application processors may ask too; the firmware's rules are kept on the boot processor only.
  if (OnBootProcessor()) {
    if (auto Fault = sLive->mEnvironment.Enter("MP.WhoAmI", TPL_HIGH_LEVEL)) {
      return *Fault;
    }
  }
  if (Number == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Number = Machine::CurrentProcessorIndex();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI MpServices::StartupAllAPs(EFI_MP_SERVICES_PROTOCOL*, EFI_AP_PROCEDURE Procedure,
                                            BOOLEAN SingleThread, EFI_EVENT WaitEvent,
                                            UINTN Timeout, VOID* Argument, UINTN** FailedCpuList) {
  if (sLive == nullptr) {
    return EFI_NOT_READY;
  }
  if (!OnBootProcessor()) {
    return EFI_DEVICE_ERROR;
  }
  MpServices& Self = *sLive;
  EFI_STATUS Status = EFI_SUCCESS;
  // The boot processor does not count as an application processor. A single-processor board gives
  // 0, which ends in EFI_NOT_STARTED below. The number is taken before the checks because the note
  // reports it for refused calls too.
  size_t Aps = Self.mHardware.ProcessorCount() - 1;
  // The first condition that holds decides the status, and the procedure runs only in the last
  // branch. All of these outcomes reach the note below.
  if (auto Fault = Self.mEnvironment.Enter("MP.StartupAllAPs")) {
    Status = *Fault;
  } else if (Procedure == nullptr) {
    Status = EFI_INVALID_PARAMETER;
  } else if (Aps == 0) {
    Status = EFI_NOT_STARTED;
  } else if (WaitEvent != nullptr) {
    Status = EFI_UNSUPPORTED; // only the blocking form is offered
  } else {
    if (FailedCpuList != nullptr) {
      *FailedCpuList = nullptr; // the procedures always finish: none fails or times out
    }
    Self.RunOnAps(Procedure, SingleThread != FALSE, Argument);
  }
  // Note can return null, so the procedure's address is stored only when there is a record to hold
  // it.
  if (TraceRecord* Note = Self.mEnvironment.Note(
          "MP.StartupAllAPs",
          Text("procedure %p on %zu processors%s, timeout %llu us",
               reinterpret_cast<void*>(Procedure), Aps, SingleThread ? " one by one" : "",
               static_cast<unsigned long long>(Timeout)),
          Status)) {
    Note->Value = reinterpret_cast<uint64_t>(Procedure);
  }
  return Status;
}

void MpServices::RunOnAps(EFI_AP_PROCEDURE Procedure, bool SingleThread, VOID* Argument) {
  ++mStartups;
  size_t Shared = Argument == nullptr ? 0 : mSharedArgumentBytes;
  if (std::span<const uint8_t> Known = mEnvironment.BufferAt(Argument); !Known.empty()) {
    Shared = Known.size(); // an allocation the firmware knows: all of it
  }
  uint64_t Before = HashOf(Argument, Shared);
  // A fault in PE32+ code on an application processor stops that processor's run only.
  std::vector<std::string> Faults(mHardware.ProcessorCount());
  auto Run = [Procedure, Argument, &Faults](size_t Index) {
    Machine::SetCurrentProcessorIndex(Index);
    if (image_mode::RunCatchingFaults([&] { Procedure(Argument); })) {
      Faults[Index] = image_mode::TakeFault();
    }
  };
  std::vector<std::thread> Threads;
  for (size_t Index = 1; Index < mHardware.ProcessorCount(); ++Index) {
    Threads.emplace_back(Run, Index);
    if (SingleThread) {
      Threads.back().join();
    }
  }
  for (auto& Thread : Threads) {
    if (Thread.joinable()) {
      Thread.join();
    }
  }
  for (size_t Index = 1; Index < Faults.size(); ++Index) {
    if (!Faults[Index].empty()) {
      mEnvironment.Note("MP.StartupAllAPs", Text("processor %zu: %s", Index, Faults[Index].c_str()),
                        EFI_SUCCESS, TraceKind::Breach);
    }
  }
  if (HashOf(Argument, Shared) != Before) {
    mEnvironment.Note(
        "MP.StartupAllAPs",
        Text("the %zu shared bytes at %p changed while the processors ran", Shared, Argument),
        EFI_SUCCESS, TraceKind::Breach);
  }
}

} // namespace emu
