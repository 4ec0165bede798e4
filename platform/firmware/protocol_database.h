// The protocol database part of the firmware core: handles and their interfaces, opens by agents
// and controllers, registrations for protocol notification, and every way of locating them.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "common/firmware_services/efi_boot_services.h"
#include "platform/firmware/trace.h"

namespace emu {

// Keeps the state behind the protocol services as nested records: a handle id leads to a
// HandleEntry, which lists its interfaces, and each interface carries the opens made on it. A
// second map holds the registrations, each with its own queue of installs that a locate call has
// yet to hand out. AnnounceInterface links the two sides when an interface is installed or
// reinstalled. The queue stores the install serial beside the handle, so that one install can be
// told from a later one on the same handle.
class Core;

struct OpenEntry {
  EFI_HANDLE Agent = nullptr;
  EFI_HANDLE Controller = nullptr;
  uint32_t Attributes = 0;
};

struct InterfaceEntry {
  EFI_GUID Guid{};
  void* Interface = nullptr;
  uint64_t Serial = 0; // install number, for registrations
  // UninstallMultipleProtocolInterfaces scans these before it removes anything: one open with the
  // by-driver or exclusive attribute is enough to refuse the whole call.
  std::vector<OpenEntry> Opens;
};

struct HandleEntry {
  std::vector<InterfaceEntry> Interfaces;
};

struct Registration {
  EFI_GUID Guid{};
  uint64_t Event = 0;
  std::deque<std::pair<uint64_t, uint64_t>> Fresh; // (handle, install serial) not yet located
};

class ProtocolDatabase {
public:
  explicit ProtocolDatabase(Core& Owner) : mCore(Owner) {}
  ProtocolDatabase(const ProtocolDatabase&) = delete;
  ProtocolDatabase& operator=(const ProtocolDatabase&) = delete;

  EFI_STATUS InstallProtocol(EFI_HANDLE* Handle, const EFI_GUID* Protocol, void* Interface);
  EFI_STATUS UninstallProtocol(EFI_HANDLE Handle, const EFI_GUID* Protocol, void* Interface);
  EFI_STATUS ReinstallProtocol(EFI_HANDLE Handle, const EFI_GUID* Protocol, void* Old, void* New);
  EFI_STATUS HandleProtocol(EFI_HANDLE Handle, const EFI_GUID* Protocol, void** Interface);
  EFI_STATUS OpenProtocol(EFI_HANDLE Handle, const EFI_GUID* Protocol, void** Interface,
                          EFI_HANDLE Agent, EFI_HANDLE Controller, uint32_t Attributes);
  EFI_STATUS CloseProtocol(EFI_HANDLE Handle, const EFI_GUID* Protocol, EFI_HANDLE Agent,
                           EFI_HANDLE Controller);
  EFI_STATUS OpenProtocolInformation(EFI_HANDLE Handle, const EFI_GUID* Protocol,
                                     EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** Entries, UINTN* Count);
  EFI_STATUS ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID*** Buffer, UINTN* Count);
  EFI_STATUS RegisterProtocolNotify(const EFI_GUID* Protocol, EFI_EVENT Event, void** Registration);
  EFI_STATUS LocateHandle(EFI_LOCATE_SEARCH_TYPE Search, const EFI_GUID* Protocol, void* Key,
                          UINTN* BufferSize, EFI_HANDLE* Buffer);
  EFI_STATUS LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE Search, const EFI_GUID* Protocol, void* Key,
                                UINTN* Count, EFI_HANDLE** Buffer);
  EFI_STATUS LocateProtocol(const EFI_GUID* Protocol, void* Registration, void** Interface);
  EFI_STATUS LocateDevicePath(const EFI_GUID* Protocol, EFI_DEVICE_PATH_PROTOCOL** Path,
                              EFI_HANDLE* Device);
  InterfaceEntry* FindInterface(EFI_HANDLE Handle, const EFI_GUID& Protocol);
  void ForgetRegistrationsOf(uint64_t EventId);                     // the event is closed
  void* FirstInterface(const EFI_GUID& Protocol) const;             // no notification
  std::vector<void*> AllInterfaces(const EFI_GUID& Protocol) const; // in handle order

private:
  HandleEntry* FindHandle(EFI_HANDLE Handle);
  // Records a newly (re)installed interface and signals the registrations of its protocol.
  void AnnounceInterface(TraceKind Kind, const char* Service, uint64_t HandleId,
                         const InterfaceEntry& Entry);
  bool StillInstalled(const std::pair<uint64_t, uint64_t>& Fresh) const;
  std::optional<std::pair<uint64_t, void*>> NextFresh(Registration& Reg);

  Core& mCore;
  uint64_t mNextHandleId = 1;
  uint64_t mNextInstallSerial = 1;
  // Keyed by id in an ordered map, so a walk goes in ascending id order, and adding or erasing one
  // handle leaves references to the other entries valid.
  std::map<uint64_t, HandleEntry> mHandles;
  uint64_t mNextRegistrationId = 1;
  std::map<uint64_t, Registration> mRegistrations;
};

} // namespace emu
