// The SMBIOS protocol: drivers add, update, remove and walk structures; the platform assembles
// them into the table it publishes. Structures keep the order in which they were added, both in
// GetNext walks and in the table, which ends with the protocol's own type 127 end structure.
#pragma once

#include <cstdint>
#include <list>
#include <span>
#include <vector>

#include "common/firmware_services/protocols/smbios.h"
#include "platform/protocols/protocol_environment.h"

namespace emu {

inline constexpr uint8_t kSmbiosEndOfTableType = 127;
inline constexpr EFI_SMBIOS_HANDLE kSmbiosLastHandle = 0xFEFF; // 0xFF00 and above are reserved
// How far a structure outside every known buffer is scanned for the end of its string set.
inline constexpr size_t kSmbiosUnknownBufferScan = 0x10000;
inline constexpr size_t kSmbiosStringMaxLength = 64;

struct SmbiosVersion {
  uint8_t Major = 3;
  uint8_t Minor = 2;
  uint8_t DocRevision = 0;
};

struct SmbiosStructureEntry {
  EFI_SMBIOS_HANDLE Handle = 0;
  EFI_HANDLE Producer = nullptr;
  std::vector<uint8_t> Bytes; // the handle field holds Handle
  TraceOrigin Origin;         // who added it
};

class SmbiosProtocol {
public:
  explicit SmbiosProtocol(ProtocolEnvironment Environment, SmbiosVersion Version = {});
  SmbiosProtocol(const SmbiosProtocol&) = delete;
  SmbiosProtocol& operator=(const SmbiosProtocol&) = delete;

  EFI_SMBIOS_PROTOCOL* Interface() { return &mInterface.Protocol; }
  const SmbiosVersion& Version() const { return mVersion; }

  // The structures in the order added, and the table as published: the same structures, then
  // the end structure with the lowest handle not in use.
  const std::list<SmbiosStructureEntry>& Structures() const { return mStructures; }
  std::vector<uint8_t> Table() const;

  // The protocol's members, also for the platform's own records. Size bounds the record; the
  // members called by drivers take it from the buffer the record lies in.
  EFI_STATUS Add(EFI_HANDLE Producer, EFI_SMBIOS_HANDLE* Handle, const void* Record, size_t Size);
  EFI_STATUS UpdateString(EFI_SMBIOS_HANDLE* Handle, UINTN* StringNumber, const CHAR8* String);
  EFI_STATUS Remove(EFI_SMBIOS_HANDLE Handle);
  EFI_STATUS GetNext(EFI_SMBIOS_HANDLE* Handle, const EFI_SMBIOS_TYPE* Type,
                     EFI_SMBIOS_TABLE_HEADER** Record, EFI_HANDLE* Producer);

private:
  struct Binding {
    EFI_SMBIOS_PROTOCOL Protocol;
    SmbiosProtocol* Self;
  };
  static SmbiosProtocol& From(EFI_SMBIOS_PROTOCOL* This) {
    return *reinterpret_cast<Binding*>(This)->Self;
  }
  static EFI_STATUS EFIAPI AddEntry(EFI_SMBIOS_PROTOCOL* This, EFI_HANDLE Producer,
                                    EFI_SMBIOS_HANDLE* Handle, EFI_SMBIOS_TABLE_HEADER* Record);
  static EFI_STATUS EFIAPI UpdateStringEntry(EFI_SMBIOS_PROTOCOL* This, EFI_SMBIOS_HANDLE* Handle,
                                             UINTN* StringNumber, CHAR8* String);
  static EFI_STATUS EFIAPI RemoveEntry(EFI_SMBIOS_PROTOCOL* This, EFI_SMBIOS_HANDLE Handle);
  static EFI_STATUS EFIAPI GetNextEntry(EFI_SMBIOS_PROTOCOL* This, EFI_SMBIOS_HANDLE* Handle,
                                        EFI_SMBIOS_TYPE* Type, EFI_SMBIOS_TABLE_HEADER** Record,
                                        EFI_HANDLE* Producer);

  std::list<SmbiosStructureEntry>::iterator Find(EFI_SMBIOS_HANDLE Handle);
  bool InUse(EFI_SMBIOS_HANDLE Handle) const;
  std::optional<EFI_SMBIOS_HANDLE> FreeHandle() const;
  // The bytes a driver's pointer may be read through: its buffer, or a bounded scan.
  size_t ReadableSize(const void* Pointer, size_t Scan) const;

  ProtocolEnvironment mEnvironment;
  SmbiosVersion mVersion;
  Binding mInterface;
  std::list<SmbiosStructureEntry> mStructures; // stable addresses for GetNext's record pointers
};

} // namespace emu
