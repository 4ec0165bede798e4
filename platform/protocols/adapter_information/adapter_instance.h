// One adapter information protocol instance of the emulated board: the supported types and the
// information blocks of its settings, each handed out as pool memory that the caller frees, with
// the failures its settings choose.
#pragma once

#include "common/firmware_services/protocols/adapter_information.h"
#include "platform/protocols/adapter_information/adapter_settings.h"
#include "platform/protocols/protocol_environment.h"

namespace emu {

class AdapterInstance {
public:
  AdapterInstance(ProtocolEnvironment Environment, AdapterSpec Spec, size_t Index,
                  AdapterObservations& Seen);
  AdapterInstance(const AdapterInstance&) = delete;
  AdapterInstance& operator=(const AdapterInstance&) = delete;

  EFI_ADAPTER_INFORMATION_PROTOCOL* Interface() { return &mBinding.Protocol; }
  // The device-path bytes to install beside the protocol; empty for none.
  std::vector<uint8_t>& DevicePath() { return mSpec.DevicePath; }

private:
  struct Binding {
    EFI_ADAPTER_INFORMATION_PROTOCOL Protocol;
    AdapterInstance* Self;
  };
  static AdapterInstance& From(EFI_ADAPTER_INFORMATION_PROTOCOL* This) {
    return *reinterpret_cast<Binding*>(This)->Self;
  }
  // A pool copy of Size bytes, which the caller frees; null when pool runs out.
  void* PoolCopy(const void* Bytes, size_t Size) const;
  EFI_STATUS Record(const char* Member, const EFI_GUID* Type, EFI_STATUS Status, uint64_t Size);

  EFI_STATUS Information(const EFI_GUID* Type, VOID** Block, UINTN* BlockSize);
  EFI_STATUS SupportedTypes(EFI_GUID** Types, UINTN* Count);

  static EFI_STATUS EFIAPI GetInformation(EFI_ADAPTER_INFORMATION_PROTOCOL* This,
                                          const EFI_GUID* InformationType, VOID** InformationBlock,
                                          UINTN* InformationBlockSize);
  static EFI_STATUS EFIAPI SetInformation(EFI_ADAPTER_INFORMATION_PROTOCOL* This,
                                          const EFI_GUID* InformationType, VOID* InformationBlock,
                                          UINTN InformationBlockSize);
  static EFI_STATUS EFIAPI GetSupportedTypes(EFI_ADAPTER_INFORMATION_PROTOCOL* This,
                                             EFI_GUID** InfoTypesBuffer,
                                             UINTN* InfoTypesBufferCount);

  ProtocolEnvironment mEnvironment;
  AdapterSpec mSpec;
  size_t mIndex;
  AdapterObservations& mSeen;
  Binding mBinding{};
};

} // namespace emu
