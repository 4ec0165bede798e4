// The ACPI table protocol: one area of memory below 4 GiB holds the RSDP, the root table and
// the installed copies, so that 32-bit RSDT entries can name them.
#include "platform/acpi/acpi_table_protocol.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace emu {
namespace {

// Keeps a set of ACPI tables in one fixed memory area and offers drivers the calls to add and
// remove them. The constructor places the RSDP and a root table with room for its maximum number
// of entries, so neither ever moves. Install and Uninstall change the list in mInstalled, then
// Publish rebuilds the root table and checksums from it. The static entry points recover the
// object from the interface pointer and record the outcome around those two methods.
constexpr uint8_t kOemId[6] = {'D', 'X', 'E', 'E', 'M', 'U'};
constexpr char kOemTableId[8] = {'E', 'M', 'U', 'B', 'O', 'A', 'R', 'D'};
// The first RSDP checksum covers just these bytes, in later revisions too.
constexpr size_t kRsdpRevision1Size = 20;

// Anonymous pages start zeroed, and the constructor relies on this for the fields it does not set.
uint8_t* MapLowArena() {
  void* Area = mmap(nullptr, kAcpiArenaSize, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (Area == MAP_FAILED) {
    throw std::bad_alloc();
  }
  return static_cast<uint8_t*>(Area);
}

// Length must be final before this runs, as it sets the range summed. If the other bytes add up to
// 0xF0, the checksum becomes 0x10 and the total wraps to zero.
void SetChecksum(EFI_ACPI_DESCRIPTION_HEADER* Table) {
  auto* Bytes = reinterpret_cast<uint8_t*>(Table);
  Table->Checksum = 0;
  Table->Checksum = static_cast<uint8_t>(0 - AcpiByteSum(Bytes, Table->Length));
}

} // namespace

uint8_t AcpiByteSum(const uint8_t* Bytes, size_t Length) {
  uint8_t Sum = 0;
  for (size_t Index = 0; Index < Length; Index++) {
    Sum = static_cast<uint8_t>(Sum + Bytes[Index]);
  }
  return Sum;
}

AcpiTableProtocol::AcpiTableProtocol(ProtocolEnvironment Environment, uint8_t RsdpRevision)
    : mEnvironment(std::move(Environment)), mArena(MapLowArena()), mXsdt(RsdpRevision >= 2) {
  mInterface.Protocol.InstallAcpiTable = InstallEntry;
  mInterface.Protocol.UninstallAcpiTable = UninstallEntry;
  // From casts the protocol pointer back to its Binding, which works because Protocol is the first
  // member.
  mInterface.Self = this;

  auto* Rsdp = static_cast<EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER*>(
      Reserve(sizeof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER)));
  std::memcpy(&Rsdp->Signature, "RSD PTR ", 8);
  std::memcpy(Rsdp->OemId, kOemId, sizeof(kOemId));
  Rsdp->Revision = RsdpRevision;
  mRsdp = Rsdp;

  const size_t EntrySize = mXsdt ? ACPI_XSDT_ENTRY_SIZE : ACPI_RSDT_ENTRY_SIZE;
  // Reserves all 32 slots at once: 36 + 32 * 8 = 292 bytes for an XSDT, 36 + 32 * 4 = 164 for an
  // RSDT.
  mRoot = static_cast<EFI_ACPI_DESCRIPTION_HEADER*>(
      Reserve(sizeof(EFI_ACPI_DESCRIPTION_HEADER) + kAcpiRootEntries * EntrySize));
  mRoot->Signature = mXsdt ? EFI_ACPI_XSDT_SIGNATURE : EFI_ACPI_RSDT_SIGNATURE;
  mRoot->Revision = 1;
  std::memcpy(mRoot->OemId, kOemId, sizeof(kOemId));
  std::memcpy(&mRoot->OemTableId, kOemTableId, sizeof(kOemTableId));
  mRoot->OemRevision = 1;
  mRoot->CreatorId = AcpiSignature('D', 'X', 'E', 'E');
  mRoot->CreatorRevision = 1;
  Publish();
}

AcpiTableProtocol::~AcpiTableProtocol() {
  munmap(mArena, kAcpiArenaSize);
}

// Hands out memory in 16-byte steps and never takes it back: after the 36-byte RSDP the root table
// starts at offset 48. Size is compared first so that the subtraction cannot wrap. A null result
// leaves mArenaUsed unchanged.
void* AcpiTableProtocol::Reserve(size_t Size) {
  const size_t Start = (mArenaUsed + 15) & ~static_cast<size_t>(15);
  if (Size > kAcpiArenaSize || Start > kAcpiArenaSize - Size) {
    return nullptr;
  }
  mArenaUsed = Start + Size;
  return mArena + Start;
}

// For the root table at offset 48 this gives 262144 - 48 = 262096.
size_t AcpiTableProtocol::RoomAt(const void* Pointer) const {
  const auto* Byte = static_cast<const uint8_t*>(Pointer);
  return Byte >= mArena && Byte < mArena + kAcpiArenaSize
             ? static_cast<size_t>(mArena + kAcpiArenaSize - Byte)
             : 0;
}

// The pointers lead to the live copies, not to snapshots, and stay readable after an uninstall
// until this object is destroyed.
std::vector<const EFI_ACPI_DESCRIPTION_HEADER*> AcpiTableProtocol::Tables() const {
  std::vector<const EFI_ACPI_DESCRIPTION_HEADER*> Tables;
  for (const Installed& Entry : mInstalled) {
    Tables.push_back(Entry.Table);
  }
  return Tables;
}

void AcpiTableProtocol::Publish() {
  const size_t EntrySize = mXsdt ? ACPI_XSDT_ENTRY_SIZE : ACPI_RSDT_ENTRY_SIZE;
  auto* Entries = reinterpret_cast<uint8_t*>(mRoot) + sizeof(EFI_ACPI_DESCRIPTION_HEADER);
  // Clears every slot, so no address of a removed table lingers behind the last entry.
  std::memset(Entries, 0, kAcpiRootEntries * EntrySize);
  for (size_t Index = 0; Index < mInstalled.size(); Index++) {
    const uint64_t Address = reinterpret_cast<uintptr_t>(mInstalled[Index].Table);
    // A 4-byte RSDT entry loses nothing, because the area was mapped with MAP_32BIT.
    std::memcpy(Entries + Index * EntrySize, &Address, EntrySize); // little-endian low bytes
  }
  // Three tables in an XSDT give 36 + 3 * 8 = 60.
  mRoot->Length =
      static_cast<uint32_t>(sizeof(EFI_ACPI_DESCRIPTION_HEADER) + mInstalled.size() * EntrySize);
  SetChecksum(mRoot);

  auto* Rsdp = static_cast<EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER*>(mRsdp);
  const uint64_t RootAddress = reinterpret_cast<uintptr_t>(mRoot);
  Rsdp->RsdtAddress = mXsdt ? 0 : static_cast<uint32_t>(RootAddress);
  auto* Bytes = reinterpret_cast<uint8_t*>(Rsdp);
  Rsdp->Checksum = 0;
  if (Rsdp->Revision >= 2) {
    Rsdp->Length = sizeof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER);
    Rsdp->XsdtAddress = mXsdt ? RootAddress : 0;
    Rsdp->ExtendedChecksum = 0;
  }
  // Must come before the extended checksum, whose range includes this byte.
  Rsdp->Checksum = static_cast<uint8_t>(0 - AcpiByteSum(Bytes, kRsdpRevision1Size));
  if (Rsdp->Revision >= 2) {
    Rsdp->ExtendedChecksum = static_cast<uint8_t>(0 - AcpiByteSum(Bytes, Rsdp->Length));
  }
}

EFI_STATUS AcpiTableProtocol::Install(const void* Table, size_t Size, UINTN* Key) {
  if (Table == nullptr || Key == nullptr || Size < sizeof(EFI_ACPI_DESCRIPTION_HEADER)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_ACPI_DESCRIPTION_HEADER Header;
  std::memcpy(&Header, Table, sizeof(Header));
  // SetChecksum sums Length bytes of the copy, so a Length above Size would take it past the
  // copy's end.
  if (Header.Length != Size) {
    return EFI_INVALID_PARAMETER;
  }
  // Tested before Reserve, since space taken for a refused table could not be given back.
  if (mInstalled.size() >= kAcpiRootEntries) {
    return EFI_OUT_OF_RESOURCES;
  }
  auto* Copy = static_cast<EFI_ACPI_DESCRIPTION_HEADER*>(Reserve(Size));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memcpy(Copy, Table, Size);
  SetChecksum(Copy);
  *Key = mNextKey++;
  // Keys count up from 1 and are not reused after an uninstall.
  mInstalled.push_back({*Key, Copy});
  mInstalls++;
  Publish();
  return EFI_SUCCESS;
}

// Later tables move up one root entry, while their keys and addresses stay the same. A key already
// removed gives EFI_NOT_FOUND.
EFI_STATUS AcpiTableProtocol::Uninstall(UINTN Key) {
  auto Found = std::find_if(mInstalled.begin(), mInstalled.end(),
                            [Key](const Installed& Entry) { return Entry.Key == Key; });
  if (Found == mInstalled.end()) {
    return EFI_NOT_FOUND;
  }
  // The copy's memory stays reserved: a driver may still hold a pointer into it.
  mInstalled.erase(Found);
  mUninstalls++;
  Publish();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI AcpiTableProtocol::InstallEntry(EFI_ACPI_TABLE_PROTOCOL* This, const VOID* Table,
                                                  UINTN Size, UINTN* Key) {
  AcpiTableProtocol& Self = From(This);
  // A status from Enter ends the call at once, with no table installed and no note made here.
  if (auto Status = Self.mEnvironment.Enter("ACPI.InstallAcpiTable")) {
    return *Status;
  }
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  // A table that reaches past the buffer it lies in is refused before a byte is copied.
  std::span<const uint8_t> Buffer = Self.mEnvironment.BufferAt(Table);
  // An empty span gives no size to compare, so Install's own checks decide. A 40-byte span with
  // Size 52 is refused.
  if (Table != nullptr && (Buffer.empty() || Buffer.size() >= Size)) {
    Status = Self.Install(Table, Size, Key);
  }
  std::string Detail = "size " + std::to_string(Size);
  // The signature is read only after success, when Install has already read the table.
  if (Status == EFI_SUCCESS && Size >= 4) {
    Detail = std::string(static_cast<const char*>(Table), 4) + " " + Detail;
  }
  Self.mEnvironment.Note("ACPI.InstallAcpiTable", Detail, Status);
  return Status;
}

EFI_STATUS EFIAPI AcpiTableProtocol::UninstallEntry(EFI_ACPI_TABLE_PROTOCOL* This, UINTN Key) {
  AcpiTableProtocol& Self = From(This);
  if (auto Status = Self.mEnvironment.Enter("ACPI.UninstallAcpiTable")) {
    return *Status;
  }
  EFI_STATUS Status = Self.Uninstall(Key);
  // Failures are noted too, so an unknown key leaves a trace.
  Self.mEnvironment.Note("ACPI.UninstallAcpiTable", "key " + std::to_string(Key), Status);
  return Status;
}

} // namespace emu
