// The PCD protocol, Boolean tokens only: GetBool reads the token map the scenario fills (an
// unknown token reads FALSE); the other getters read 0 and the remaining members are not provided.
// Its members take no This pointer, so the one live instance is reached through a static pointer.
#pragma once

#include <cstdint>
#include <map>

#include "common/firmware_services/protocols/pcd.h"
#include "platform/protocols/protocol_environment.h"

namespace emu {

inline constexpr UINTN kPcdInvalidDimmPopulation = 449;

class PcdProtocol {
public:
  PcdProtocol(ProtocolEnvironment Environment, std::map<UINTN, bool> Booleans = {});
  ~PcdProtocol();
  PcdProtocol(const PcdProtocol&) = delete;
  PcdProtocol& operator=(const PcdProtocol&) = delete;

  PCD_PROTOCOL* Interface() { return &mInterface; }
  void SetBool(UINTN Token, bool Value) { mBooleans[Token] = Value; }

private:
  static PcdProtocol* sLive;
  static BOOLEAN EFIAPI GetBool(UINTN Token);
  template <size_t Slot>
  static UINTN EFIAPI Unprovided();
  template <size_t... Slots>
  void FillUnprovided(std::index_sequence<Slots...>);

  ProtocolEnvironment mEnvironment;
  std::map<UINTN, bool> mBooleans;
  PCD_PROTOCOL mInterface{};
};

} // namespace emu
