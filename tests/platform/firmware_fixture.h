// A firmware instance for the core's tests, with notify functions that record what ran, in
// which order and at which TPL.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/firmware/firmware.h"

namespace emu::test {

// What one notify function saw when it ran.
struct NotifyCall {
  int Id;
  EFI_TPL Tpl;
};

class FirmwareTest : public ::testing::Test {
public:
  explicit FirmwareTest(FirmwareOptions Options = {}) : Fw(std::move(Options)) { Current = this; }
  ~FirmwareTest() override { Current = nullptr; }

  EFI_BOOT_SERVICES* Bs() { return Fw.BootServices(); }
  EFI_RUNTIME_SERVICES* Rt() { return Fw.RuntimeServices(); }

  // A notify-signal event whose function records Id; Ids carry through the context pointer.
  EFI_EVENT Notifying(EFI_TPL Tpl, int Id, const EFI_GUID* Group = nullptr) {
    EFI_EVENT Event = nullptr;
    const EFI_STATUS Status =
        Group != nullptr
            ? Bs()->CreateEventEx(EVT_NOTIFY_SIGNAL, Tpl, Record, Context(Id), Group, &Event)
            : Bs()->CreateEvent(EVT_NOTIFY_SIGNAL, Tpl, Record, Context(Id), &Event);
    EXPECT_EQ(Status, EFI_SUCCESS);
    return Event;
  }
  static void* Context(int Id) { return reinterpret_cast<void*>(static_cast<intptr_t>(Id)); }
  static int IdOf(void* Context) { return static_cast<int>(reinterpret_cast<intptr_t>(Context)); }

  static VOID EFIAPI Record(EFI_EVENT, VOID* Context) {
    Current->Calls.push_back({IdOf(Context), Current->Fw.CurrentTpl()});
  }
  std::vector<int> CalledIds() const {
    std::vector<int> Ids;
    for (const auto& Call : Calls) {
      Ids.push_back(Call.Id);
    }
    return Ids;
  }
  size_t Breaches(std::string_view Service) const {
    size_t Count = 0;
    for (const auto& Record : Fw.Log().Records()) {
      Count += Record.Kind == TraceKind::Breach && Record.Service == Service;
    }
    return Count;
  }

  static inline FirmwareTest* Current = nullptr;
  mutable Firmware Fw;
  std::vector<NotifyCall> Calls;
};

inline constexpr EFI_GUID kTestProtocol = {
    0x1D0C7B50, 0x2F0E, 0x4E55, {0x9A, 0x61, 0x3C, 0x52, 0x11, 0x7E, 0x90, 0x01}};
inline constexpr EFI_GUID kOtherProtocol = {
    0x1D0C7B50, 0x2F0E, 0x4E55, {0x9A, 0x61, 0x3C, 0x52, 0x11, 0x7E, 0x90, 0x02}};
inline constexpr EFI_GUID kTestGroup = {
    0x1D0C7B50, 0x2F0E, 0x4E55, {0x9A, 0x61, 0x3C, 0x52, 0x11, 0x7E, 0x90, 0x03}};

} // namespace emu::test
