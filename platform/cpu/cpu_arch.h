// EFI_CPU_ARCH_PROTOCOL's SetMemoryAttributes: gives a naturally aligned power-of-two range a
// cache type through a free variable pair on every processor, or refuses write-combining when the
// board says so. Every request is recorded.
#pragma once

#include <vector>

#include "common/firmware_services/protocols/cpu_arch.h"
#include "platform/cpu/processor_board.h"
#include "platform/machine/machine.h"
#include "platform/protocols/protocol_environment.h"

namespace emu {

class CpuArch {
public:
  CpuArch(ProtocolEnvironment Environment, Machine& Hardware, bool RefuseWriteCombining);
  ~CpuArch();
  CpuArch(const CpuArch&) = delete;
  CpuArch& operator=(const CpuArch&) = delete;

  EFI_CPU_ARCH_PROTOCOL* Interface() { return &mInterface; }
  const std::vector<board::MemoryAttributeRequest>& Requests() const { return mRequests; }

private:
  static EFI_STATUS EFIAPI SetMemoryAttributes(EFI_CPU_ARCH_PROTOCOL* This,
                                               EFI_PHYSICAL_ADDRESS Base, UINT64 Length,
                                               UINT64 Attributes);
  EFI_STATUS Apply(uint64_t Base, uint64_t Length, uint64_t Attributes);

  static CpuArch* sLive;
  EFI_CPU_ARCH_PROTOCOL mInterface{};
  ProtocolEnvironment mEnvironment;
  Machine& mHardware;
  bool mRefuseWriteCombining;
  std::vector<board::MemoryAttributeRequest> mRequests;
};

} // namespace emu
