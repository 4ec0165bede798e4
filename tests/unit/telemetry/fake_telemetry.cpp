// The telemetry fake's services.
#include "tests/unit/telemetry/fake_telemetry.h"

#include <cstring>

#include "tests/support/telemetry_guids.h"

namespace fake {

// Answers the telemetry code's firmware calls from the state of one live Telemetry object. The
// constructor points the service tables and protocol structures at the static functions here; most
// of these get no context argument and reach the object through Now, while the adapter and
// firmware-management calls cast This back to their own struct. Buffers handed to the caller come
// from the base fake's pool, so its leak checks and injected failures cover them. A change to the
// ACPI tables goes through RebuildRoot, which keeps the XSDT and the RSDP's pointer to it current.
// Only one Telemetry may exist at a time, as the destructor clears Now.
Telemetry* Telemetry::Now = nullptr;

static Telemetry& T() {
  return *Telemetry::Now;
}

// Returns null when the allocation fails, because Buffer starts as null; callers here test for
// that and pass the failure on.
static void* Pool(size_t Size) {
  void* Buffer = nullptr;
  T().BootServices.AllocatePool(EfiBootServicesData, Size, &Buffer);
  return Buffer;
}

// Ignores the search type and matches by protocol GUID alone, listing handles in creation order.
// Count and Buffer are cleared first, so both failure returns leave zero and null. On success the
// caller owns the buffer.
static EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE, const EFI_GUID* Protocol, VOID*,
                                            UINTN* Count, EFI_HANDLE** Buffer) {
  std::vector<EFI_HANDLE> Found;
  for (auto& H : T().Handles) {
    for (auto& [Guid, Interface] : H->Protocols) {
      if (SameGuid(Guid, *Protocol)) {
        Found.push_back(H.get());
      }
    }
  }
  *Count = 0;
  *Buffer = nullptr;
  if (Found.empty()) {
    return EFI_NOT_FOUND;
  }
  *Buffer = static_cast<EFI_HANDLE*>(Pool(Found.size() * sizeof(EFI_HANDLE)));
  if (*Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memcpy(*Buffer, Found.data(), Found.size() * sizeof(EFI_HANDLE));
  *Count = Found.size();
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE Handle, const EFI_GUID* Protocol,
                                        VOID** Interface) {
  for (auto& [Guid, Instance] : static_cast<Telemetry::Handle*>(Handle)->Protocols) {
    if (SameGuid(Guid, *Protocol)) {
      *Interface = Instance;
      return EFI_SUCCESS;
    }
  }
  return EFI_UNSUPPORTED;
}

// The base fake's own service, saved before the constructor puts the counting wrapper in its
// place; the wrapper forwards to it.
static EFI_LOCATE_PROTOCOL gBaseLocateProtocol = nullptr;
static EFI_STATUS EFIAPI LocateProtocol(const EFI_GUID* Protocol, VOID* Registration,
                                        VOID** Interface) {
  T().LocateProtocolCalls++;
  return gBaseLocateProtocol(Protocol, Registration, Interface);
}

static EFI_STATUS EFIAPI GetSupportedTypes(EFI_ADAPTER_INFORMATION_PROTOCOL* This, EFI_GUID** Types,
                                           UINTN* Count) {
  // The cast holds only while Protocol stays the first member of Adapter, which makes the two
  // addresses equal.
  auto* A = reinterpret_cast<Adapter*>(This);
  if (A->SupportedTypesStatus != EFI_SUCCESS) {
    return A->SupportedTypesStatus;
  }
  *Count = A->Blocks.size();
  *Types = static_cast<EFI_GUID*>(Pool(A->Blocks.size() * sizeof(EFI_GUID)));
  if (*Types == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (size_t I = 0; I < A->Blocks.size(); I++) {
    (*Types)[I] = A->Blocks[I].first;
  }
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI GetInformation(EFI_ADAPTER_INFORMATION_PROTOCOL* This,
                                        const EFI_GUID* Type, VOID** Block, UINTN* Size) {
  auto* A = reinterpret_cast<Adapter*>(This);
  for (auto& [Guid, Stored] : A->Blocks) {
    if (SameGuid(Guid, *Type)) {
      Bytes Data = Stored;
      // Calls is counted per adapter, across its types, and moves only when a type matches. With
      // GrowBy 1, successive calls add 0, 1, 2 and 3 bytes of 0x6B; with GrowBy 0 the block comes
      // back as stored.
      Data.resize(Data.size() + A->GrowBy * A->Calls++, 0x6B);
      *Block = Pool(Data.size());
      if (*Block == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      // An empty vector may have a null data pointer, which memcpy must not be given.
      if (!Data.empty()) {
        std::memcpy(*Block, Data.data(), Data.size());
      }
      *Size = Data.size();
      return EFI_SUCCESS;
    }
  }
  return EFI_UNSUPPORTED;
}

static EFI_STATUS EFIAPI GetImageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This, UINTN* Size,
                                      EFI_FIRMWARE_IMAGE_DESCRIPTOR* Info, UINT32* Version,
                                      UINT8* Count, UINTN* DescriptorSize, UINT32*,
                                      CHAR16** PackageName) {
  auto* F = reinterpret_cast<Fmp*>(This);
  if (F->SizeQuerySucceeds) {
    return EFI_SUCCESS;
  }
  if (*Size < sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR)) {
    *Size = sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR);
    return EFI_BUFFER_TOO_SMALL;
  }
  if (F->InfoStatus != EFI_SUCCESS) {
    return F->InfoStatus;
  }
  std::memset(Info, 0, sizeof(*Info));
  Info->ImageIndex = 1;
  Info->ImageTypeId = F->ImageTypeId;
  *Version = 3;
  *Count = 1;
  *DescriptorSize = sizeof(*Info);
  *PackageName = static_cast<CHAR16*>(Pool(4));
  if (*PackageName != nullptr) {
    (*PackageName)[0] = u'P';
    (*PackageName)[1] = 0;
  }
  return EFI_SUCCESS;
}

// Keeps its own copy of the bytes, so the caller may free its buffer afterwards. Keys rise from 1
// and are not reused, which makes the map's key order the order of installation.
static EFI_STATUS EFIAPI InstallAcpiTable(EFI_ACPI_TABLE_PROTOCOL*, const VOID* Table, UINTN Size,
                                          UINTN* Key) {
  const uint8_t* B = static_cast<const uint8_t*>(Table);
  *Key = T().NextKey++;
  T().Installed[*Key] = Bytes(B, B + Size);
  T().RebuildRoot();
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI UninstallAcpiTable(EFI_ACPI_TABLE_PROTOCOL*, UINTN Key) {
  // The injected failure comes before the erase, so the table stays installed and listed.
  if (T().UninstallStatus != EFI_SUCCESS) {
    return T().UninstallStatus;
  }
  if (T().Installed.erase(Key) == 0) {
    return EFI_NOT_FOUND;
  }
  T().RebuildRoot();
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI TelemetrySetVariable(const CHAR16* Name, const EFI_GUID* Guid,
                                              UINT32 Attributes, UINTN Size, const VOID* Data) {
  // The call is logged before its outcome is known, so a deletion of a missing variable is
  // recorded too.
  T().SetVariableCalls.emplace_back(std::u16string(Name), Size);
  auto Key = std::make_pair(std::u16string(Name), GuidKey(*Guid));
  // Size 0 deletes, as SetVariable defines it; any other size replaces both the bytes and the
  // attributes.
  if (Size == 0) {
    return T().Variables.erase(Key) != 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
  }
  const uint8_t* B = static_cast<const uint8_t*>(Data);
  T().Variables[Key] = {{B, B + Size}, Attributes};
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI QueryVariableInfo(UINT32, UINT64* Storage, UINT64* Remaining,
                                           UINT64* Maximum) {
  *Storage = 0x10000;
  *Remaining = 0x8000;
  *Maximum = T().MaximumVariableSize;
  // The three outputs are filled even when QueryStatus is a failure, so callers have to go by the
  // status.
  return T().QueryStatus;
}

static EFI_STATUS EFIAPI GetTime(EFI_TIME* Time, EFI_TIME_CAPABILITIES*) {
  if (T().TimeStatus != EFI_SUCCESS) {
    std::memset(Time, 0x5A, sizeof(*Time)); // a clock that fails half-way
    return T().TimeStatus;
  }
  *Time = T().Time;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI SmbiosGetNext(EFI_SMBIOS_PROTOCOL*, EFI_SMBIOS_HANDLE* Handle,
                                       EFI_SMBIOS_TYPE*, EFI_SMBIOS_TABLE_HEADER** Record,
                                       EFI_HANDLE*) {
  // The handle given out is the index in SmbiosRecords, not the handle stored inside the
  // structure. With two records a walk goes from the reserved value to 0, then 1, then
  // EFI_NOT_FOUND. The type filter is ignored, so the caller sees each record.
  size_t Next = *Handle == SMBIOS_HANDLE_PI_RESERVED ? 0 : *Handle + 1;
  if (Next >= T().SmbiosRecords.size()) {
    return EFI_NOT_FOUND;
  }
  *Handle = static_cast<EFI_SMBIOS_HANDLE>(Next);
  *Record = reinterpret_cast<EFI_SMBIOS_TABLE_HEADER*>(T().SmbiosRecords[Next].data());
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI RscUnregister(EFI_RSC_HANDLER_CALLBACK Callback) {
  // Only notes the callback; a test can still call the handler directly after it has unregistered.
  T().Unregistered.push_back(Callback);
  return EFI_SUCCESS;
}

Telemetry::Telemetry() {
  Now = this;
  // Has to come before the next assignment, or the wrapper would forward to itself.
  gBaseLocateProtocol = BootServices.LocateProtocol;
  BootServices.LocateProtocol = LocateProtocol;
  BootServices.LocateHandleBuffer = LocateHandleBuffer;
  BootServices.HandleProtocol = HandleProtocol;
  RuntimeServices.SetVariable = TelemetrySetVariable;
  RuntimeServices.QueryVariableInfo = QueryVariableInfo;
  RuntimeServices.GetTime = GetTime;
  Acpi.InstallAcpiTable = InstallAcpiTable;
  Acpi.UninstallAcpiTable = UninstallAcpiTable;
  Smbios.GetNext = SmbiosGetNext;
  Rsc.Unregister = RscUnregister;
  InstallProtocol(documented::AcpiTableProtocol, &Acpi);
  InstallProtocol(documented::SmbiosProtocol, &Smbios);
  // A system-information structure whose UUID is 00 01 02 ... 0F.
  Bytes System = {1, 27, 0x10, 0, 1, 2, 3, 4};
  for (int I = 0; I < 16; I++) {
    System.push_back(static_cast<uint8_t>(I));
  }
  // Bytes 24 to 26 complete the 27 bytes that the structure's length field declares; the zeros
  // after them end its empty string set.
  System.insert(System.end(), {6, 0, 0, 0, 0, 0});
  // The system structure comes second, so a search has to step over another type first, and a test
  // can remove it with pop_back.
  SmbiosRecords = {{0, 24, 0, 0, 1, 2, 0, 0}, System};
  Rsdp.assign(36, 0);
  std::memcpy(Rsdp.data(), "RSD PTR ", 8);
  Rsdp[15] = 2;
  // Needs Rsdp at its full size, since it writes the XSDT address at byte 24. Later rebuilds write
  // in place, so the pointer installed next stays valid.
  RebuildRoot();
  InstallConfigurationTable(documented::Acpi20Table, Rsdp.data());
  Attach();
}

Telemetry::~Telemetry() {
  Now = nullptr;
}

// Builds a new XSDT: a 36-byte header, then one 8-byte address per table, the firmware's own first
// and the installed ones by key. Two tables give a Length of 36 + 16 = 52. A changed OemId or
// OemTableId shows up in the root only after another call.
void Telemetry::RebuildRoot() {
  std::vector<uint64_t> Addresses;
  for (auto& Table : FirmwareTables) {
    Addresses.push_back(reinterpret_cast<uintptr_t>(Table.data()));
  }
  for (auto& [Key, Table] : Installed) {
    Addresses.push_back(reinterpret_cast<uintptr_t>(Table.data()));
  }
  Root.assign(36, 0);
  std::memcpy(Root.data(), "XSDT", 4);
  Root[8] = 1;
  std::memcpy(&Root[10], OemId.data(), 6);
  std::memcpy(&Root[16], &OemTableId, 8);
  for (uint64_t A : Addresses) {
    Append(Root, Le(A, 8));
  }
  uint32_t Length = static_cast<uint32_t>(Root.size());
  std::memcpy(&Root[4], &Length, 4);
  // Taken after the last Append, since growing Root can move its buffer.
  uint64_t Address = reinterpret_cast<uintptr_t>(Root.data());
  std::memcpy(&Rsdp[24], &Address, 8);
}

void Telemetry::AddFirmwareTable(Bytes Table) {
  FirmwareTables.push_back(std::move(Table));
  RebuildRoot();
}

// Searches only tables installed through the protocol, not those from AddFirmwareTable. The
// pointer refers to the map's own bytes and dies when that table is uninstalled, so it must be
// fetched again after a republication.
Bytes* Telemetry::Table(const char* Signature) {
  for (auto& [Key, Table] : Installed) {
    if (std::memcmp(Table.data(), Signature, 4) == 0) {
      return &Table;
    }
  }
  return nullptr;
}

// The adapter is held by unique_ptr, so the returned reference survives later additions; tests
// fill Blocks through it.
Adapter& Telemetry::AddAdapter(Bytes DevicePath) {
  Adapters.push_back(std::make_unique<Adapter>());
  Adapter& A = *Adapters.back();
  A.Protocol = {GetInformation, nullptr, GetSupportedTypes};
  A.DevicePath = std::move(DevicePath);
  Handles.push_back(std::make_unique<Handle>());
  Handles.back()->Protocols.emplace_back(documented::AdapterInformationProtocol, &A.Protocol);
  if (!A.DevicePath.empty()) {
    // The handle stores the address of the path's bytes, so DevicePath must not be resized or
    // replaced after this.
    Handles.back()->Protocols.emplace_back(documented::DevicePathProtocol, A.DevicePath.data());
  }
  return A;
}

Fmp& Telemetry::AddFmp(const EFI_GUID& ImageTypeId) {
  Fmps.push_back(std::make_unique<Fmp>());
  Fmp& F = *Fmps.back();
  // Only GetImageInfo is implemented; the other five entries are null.
  F.Protocol = {GetImageInfo, nullptr, nullptr, nullptr, nullptr, nullptr};
  F.ImageTypeId = ImageTypeId;
  Handles.push_back(std::make_unique<Handle>());
  Handles.back()->Protocols.emplace_back(documented::FirmwareManagementProtocol, &F.Protocol);
  return F;
}

const Bytes* Telemetry::Var(const std::u16string& Name, const EFI_GUID& Guid) const {
  auto Found = Variables.find({Name, GuidKey(Guid)});
  return Found == Variables.end() ? nullptr : &Found->second.Data;
}

// Least significant byte first: Le(0x0102, 2) gives {2, 1}. Size may be at most 8, as a shift by
// 64 bits is undefined.
Bytes Le(uint64_t Value, int Size) {
  Bytes B;
  for (int I = 0; I < Size; I++) {
    B.push_back(static_cast<uint8_t>(Value >> (8 * I)));
  }
  return B;
}

// To and More must be different vectors, since inserting a vector's own range into itself is
// undefined.
void Append(Bytes& To, const Bytes& More) {
  To.insert(To.end(), More.begin(), More.end());
}

Bytes GuidBytes(const EFI_GUID& Guid) {
  const uint8_t* B = reinterpret_cast<const uint8_t*>(&Guid);
  return Bytes(B, B + 16);
}

Bytes Entry(uint8_t Fill, const std::u16string& Text) {
  Bytes E(40, Fill);
  for (char16_t C : Text) {
    Append(E, Le(C, 2));
  }
  Append(E, {0, 0});
  return E;
}

Bytes InfoBlock(uint8_t HealthFlag, const EFI_GUID& Guid, const Bytes& Data) {
  Bytes B = {0xA0, 0xA1, 0xA2, HealthFlag};
  Append(B, GuidBytes(Guid));
  Append(B, Bytes(8, 0xEE)); // bytes 20-27: not carried
  Append(B, Data);
  return B;
}

Bytes PciRootPath() {
  Bytes P = {2, 1, 12, 0};
  Append(P, Le(0x0A0341D0, 4));
  Append(P, Le(0, 4));
  Append(P, {1, 1, 6, 0, 0, 0x1F});
  Append(P, {0x7F, 0xFF, 4, 0});
  return P;
}

// The sum wraps at 256; an ACPI table with a correct checksum gives 0.
uint8_t Sum(const Bytes& Table) {
  uint8_t S = 0;
  for (uint8_t B : Table) {
    S = static_cast<uint8_t>(S + B);
  }
  return S;
}

} // namespace fake
