// The SMBIOS protocol's members and the assembled table.
#include "platform/protocols/smbios_protocol.h"

#include <algorithm>
#include <cstring>

#include "platform/machine/text.h"
#include "platform/protocols/smbios_structure.h"

namespace emu {
namespace {

// Holds SMBIOS structures in a list and lets drivers add, change, remove and walk them by handle.
// The static entries recover the object, pass the environment's check and forward to the public
// members, which the platform can call directly without that check. Add stores its own copy of a
// record, and the later calls work on that copy. Handles in the list are unique and never above
// kSmbiosLastHandle, which the handle search relies on. Table joins the stored bytes in list order
// and closes them with an end structure.
std::string Describe(std::span<const uint8_t> Structure, EFI_SMBIOS_HANDLE Handle) {
  std::string Detail = Text("type %u length %u handle 0x%04X (%zu bytes)", Structure[0],
                            Structure[1], Handle, Structure.size());
  for (const auto& String : SmbiosStrings(Structure)) {
    Detail += " \"" + String + "\"";
  }
  return Detail;
}

} // namespace

// From casts the protocol pointer to Binding, so Protocol must stay its first member, and the
// object must keep its address while drivers hold the interface.
SmbiosProtocol::SmbiosProtocol(ProtocolEnvironment Environment, SmbiosVersion Version)
    : mEnvironment(std::move(Environment)), mVersion(Version) {
  mInterface.Protocol = {AddEntry,     UpdateStringEntry, RemoveEntry,
                         GetNextEntry, Version.Major,     Version.Minor};
  mInterface.Self = this;
}

std::list<SmbiosStructureEntry>::iterator SmbiosProtocol::Find(EFI_SMBIOS_HANDLE Handle) {
  return std::find_if(mStructures.begin(), mStructures.end(),
                      [Handle](const auto& Entry) { return Entry.Handle == Handle; });
}

bool SmbiosProtocol::InUse(EFI_SMBIOS_HANDLE Handle) const {
  return std::any_of(mStructures.begin(), mStructures.end(),
                     [Handle](const auto& Entry) { return Entry.Handle == Handle; });
}

// Marks each used handle in a table of flags and returns the lowest one left: with 0, 1 and 3 in
// use it gives 2. Indexing stays in range because Add refuses handles above kSmbiosLastHandle. A
// removed handle can be given out again.
std::optional<EFI_SMBIOS_HANDLE> SmbiosProtocol::FreeHandle() const {
  std::vector<bool> Used(kSmbiosLastHandle + 1);
  for (const auto& Entry : mStructures) {
    Used[Entry.Handle] = true;
  }
  auto Free = std::find(Used.begin(), Used.end(), false);
  if (Free == Used.end()) {
    return std::nullopt;
  }
  return static_cast<EFI_SMBIOS_HANDLE>(Free - Used.begin());
}

// An empty span means the buffer is unknown, not that it has no bytes, so the caller's scan limit
// applies.
size_t SmbiosProtocol::ReadableSize(const void* Pointer, size_t Scan) const {
  std::span<const uint8_t> Buffer = mEnvironment.BufferAt(Pointer);
  return Buffer.empty() ? Scan : Buffer.size();
}

// Runs all its checks before it stores anything, and writes the caller's handle only on success.
EFI_STATUS SmbiosProtocol::Add(EFI_HANDLE Producer, EFI_SMBIOS_HANDLE* Handle, const void* Record,
                               size_t Size) {
  if (Handle == nullptr || Record == nullptr) {
    mEnvironment.Note("SMBIOS.Add", "no handle or no record", EFI_INVALID_PARAMETER);
    return EFI_INVALID_PARAMETER;
  }
  std::span<const uint8_t> Bytes(static_cast<const uint8_t*>(Record), Size);
  auto Measured = SmbiosStructureSize(Bytes);
  if (!Measured) {
    mEnvironment.Note("SMBIOS.Add",
                      Text("malformed structure: formatted length %u, no double NUL within %zu "
                           "bytes, or too short",
                           Size >= 2 ? Bytes[1] : 0, Size),
                      EFI_INVALID_PARAMETER);
    return EFI_INVALID_PARAMETER;
  }
  // Table appends an end structure itself; one stored earlier would make a reader stop before the
  // structures behind it.
  if (Bytes[0] == kSmbiosEndOfTableType) {
    mEnvironment.Note("SMBIOS.Add", "the end-of-table structure is the protocol's own",
                      EFI_INVALID_PARAMETER);
    return EFI_INVALID_PARAMETER;
  }
  // The reserved value asks for a handle to be chosen. It must be tested first, because it lies
  // above kSmbiosLastHandle and the range check would refuse it.
  EFI_SMBIOS_HANDLE Assigned = *Handle;
  if (Assigned == SMBIOS_HANDLE_PI_RESERVED) {
    auto Free = FreeHandle();
    if (!Free) {
      mEnvironment.Note("SMBIOS.Add", "no free handle", EFI_OUT_OF_RESOURCES);
      return EFI_OUT_OF_RESOURCES;
    }
    Assigned = *Free;
  } else if (Assigned > kSmbiosLastHandle) {
    mEnvironment.Note("SMBIOS.Add", Text("reserved handle 0x%04X", Assigned),
                      EFI_INVALID_PARAMETER);
    return EFI_INVALID_PARAMETER;
  } else if (InUse(Assigned)) {
    mEnvironment.Note("SMBIOS.Add", Text("handle 0x%04X already in use", Assigned),
                      EFI_ALREADY_STARTED);
    return EFI_ALREADY_STARTED;
  }
  SmbiosStructureEntry Entry;
  Entry.Handle = Assigned;
  Entry.Producer = Producer;
  // Keeps only the measured bytes, not the rest of the buffer. The assigned handle is then written
  // into the copy's header, so the driver's record stays unchanged.
  Entry.Bytes.assign(Bytes.begin(), Bytes.begin() + *Measured);
  std::memcpy(Entry.Bytes.data() + offsetof(EFI_SMBIOS_TABLE_HEADER, Handle), &Assigned,
              sizeof Assigned);
  if (mEnvironment.Log != nullptr) {
    Entry.Origin = mEnvironment.Log->Origin();
  }
  if (TraceRecord* Note =
          mEnvironment.Note("SMBIOS.Add", Describe(Entry.Bytes, Assigned), EFI_SUCCESS)) {
    Note->Handle = Assigned;
    Note->Value = Entry.Bytes[0];
    Note->Size = Entry.Bytes.size();
  }
  // Stored last, since the trace above still reads the entry that this move empties.
  mStructures.push_back(std::move(Entry));
  *Handle = Assigned;
  return EFI_SUCCESS;
}

EFI_STATUS SmbiosProtocol::UpdateString(EFI_SMBIOS_HANDLE* Handle, UINTN* StringNumber,
                                        const CHAR8* String) {
  if (Handle == nullptr || StringNumber == nullptr || String == nullptr) {
    mEnvironment.Note("SMBIOS.UpdateString", "missing argument", EFI_INVALID_PARAMETER);
    return EFI_INVALID_PARAMETER;
  }
  auto Entry = Find(*Handle);
  if (Entry == mStructures.end()) {
    mEnvironment.Note("SMBIOS.UpdateString", Text("no handle 0x%04X", *Handle),
                      EFI_INVALID_PARAMETER);
    return EFI_INVALID_PARAMETER;
  }
  // Read the new string no further than its buffer, and no further than a string may be long.
  size_t Readable =
      std::min(ReadableSize(String, kSmbiosStringMaxLength + 1), kSmbiosStringMaxLength + 1);
  // Readable is at most 65, one more than the longest string, to leave room for the terminator. A
  // string of 64 characters and a NUL stops at 64 and passes.
  size_t Length = 0;
  while (Length < Readable && String[Length] != 0) {
    ++Length;
  }
  if (Length == Readable || Length == 0) {
    // With no NUL in 65 bytes, Length is 65 and the string is unsupported. A 10-byte buffer
    // without a NUL stops at 10 and is an invalid parameter, as is an empty string.
    EFI_STATUS Status = Length > kSmbiosStringMaxLength ? EFI_UNSUPPORTED : EFI_INVALID_PARAMETER;
    mEnvironment.Note("SMBIOS.UpdateString",
                      Length == 0 ? "empty string" : "string too long or not terminated", Status);
    return Status;
  }
  auto Updated = SmbiosReplaceString(Entry->Bytes, *StringNumber, std::string(String, Length));
  if (!Updated) {
    mEnvironment.Note("SMBIOS.UpdateString",
                      Text("handle 0x%04X has no string %llu", *Handle, *StringNumber),
                      EFI_NOT_FOUND);
    return EFI_NOT_FOUND;
  }
  // Replaces the whole byte vector, so a record pointer that GetNext gave out for this structure
  // is no longer valid.
  Entry->Bytes = std::move(*Updated);
  if (TraceRecord* Note = mEnvironment.Note(
          "SMBIOS.UpdateString",
          Text("string %llu of ", *StringNumber) + Describe(Entry->Bytes, *Handle), EFI_SUCCESS)) {
    Note->Handle = *Handle;
  }
  return EFI_SUCCESS;
}

EFI_STATUS SmbiosProtocol::Remove(EFI_SMBIOS_HANDLE Handle) {
  auto Entry = Find(Handle);
  if (Entry == mStructures.end()) {
    mEnvironment.Note("SMBIOS.Remove", Text("no handle 0x%04X", Handle), EFI_INVALID_PARAMETER);
    return EFI_INVALID_PARAMETER;
  }
  // Traced before the erase, because the description reads the structure's bytes.
  if (TraceRecord* Note =
          mEnvironment.Note("SMBIOS.Remove", Describe(Entry->Bytes, Handle), EFI_SUCCESS)) {
    Note->Handle = Handle;
  }
  mStructures.erase(Entry);
  return EFI_SUCCESS;
}

// Returns the structure after the given handle, or the first one for the reserved handle. Take
// handles 5, 9 and 7, added in that order, with types 0, 1 and 1: asking for type 1 after 5 gives
// 9, then 7, then EFI_NOT_FOUND. The handle is then back at the reserved value, so another call
// starts over. An unknown handle also ends in EFI_NOT_FOUND. Record points into the stored bytes,
// not at a copy.
EFI_STATUS SmbiosProtocol::GetNext(EFI_SMBIOS_HANDLE* Handle, const EFI_SMBIOS_TYPE* Type,
                                   EFI_SMBIOS_TABLE_HEADER** Record, EFI_HANDLE* Producer) {
  if (Handle == nullptr || Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto Next = mStructures.begin();
  if (*Handle != SMBIOS_HANDLE_PI_RESERVED) {
    Next = Find(*Handle);
    if (Next != mStructures.end()) {
      ++Next;
    }
  }
  // The end test comes first, as the end iterator must not be dereferenced.
  while (Next != mStructures.end() && Type != nullptr && Next->Bytes[0] != *Type) {
    ++Next;
  }
  if (Next == mStructures.end()) {
    *Handle = SMBIOS_HANDLE_PI_RESERVED;
    return EFI_NOT_FOUND;
  }
  *Handle = Next->Handle;
  *Record = reinterpret_cast<EFI_SMBIOS_TABLE_HEADER*>(Next->Bytes.data());
  if (Producer != nullptr) {
    *Producer = Next->Producer;
  }
  return EFI_SUCCESS;
}

std::vector<uint8_t> SmbiosProtocol::Table() const {
  std::vector<uint8_t> Table;
  for (const auto& Entry : mStructures) {
    Table.insert(Table.end(), Entry.Bytes.begin(), Entry.Bytes.end());
  }
  // Falls back to the last handle when none is free, so the table still gets its end structure.
  EFI_SMBIOS_HANDLE EndHandle = FreeHandle().value_or(kSmbiosLastHandle);
  // A bare header, low handle byte first (0x0102 becomes 02 01), followed by the two zero bytes of
  // an empty string set.
  const uint8_t End[] = {kSmbiosEndOfTableType,
                         sizeof(EFI_SMBIOS_TABLE_HEADER),
                         static_cast<uint8_t>(EndHandle),
                         static_cast<uint8_t>(EndHandle >> 8),
                         0,
                         0};
  Table.insert(Table.end(), std::begin(End), std::end(End));
  return Table;
}

// Driver entries: the record is read no further than the buffer it lies in. When the pointer is
// in no buffer the firmware knows (a driver's stack or globals), the scan is bounded instead.
EFI_STATUS EFIAPI SmbiosProtocol::AddEntry(EFI_SMBIOS_PROTOCOL* This, EFI_HANDLE Producer,
                                           EFI_SMBIOS_HANDLE* Handle,
                                           EFI_SMBIOS_TABLE_HEADER* Record) {
  SmbiosProtocol& Self = From(This);
  // Asked before any argument is looked at, so a refused call changes nothing and leaves the
  // driver's handle as it was.
  if (auto Status = Self.mEnvironment.Enter("SMBIOS.Add")) {
    return *Status;
  }
  return Self.Add(Producer, Handle, Record, Self.ReadableSize(Record, kSmbiosUnknownBufferScan));
}

EFI_STATUS EFIAPI SmbiosProtocol::UpdateStringEntry(EFI_SMBIOS_PROTOCOL* This,
                                                    EFI_SMBIOS_HANDLE* Handle, UINTN* StringNumber,
                                                    CHAR8* String) {
  SmbiosProtocol& Self = From(This);
  if (auto Status = Self.mEnvironment.Enter("SMBIOS.UpdateString")) {
    return *Status;
  }
  return Self.UpdateString(Handle, StringNumber, String);
}

EFI_STATUS EFIAPI SmbiosProtocol::RemoveEntry(EFI_SMBIOS_PROTOCOL* This, EFI_SMBIOS_HANDLE Handle) {
  SmbiosProtocol& Self = From(This);
  if (auto Status = Self.mEnvironment.Enter("SMBIOS.Remove")) {
    return *Status;
  }
  return Self.Remove(Handle);
}

EFI_STATUS EFIAPI SmbiosProtocol::GetNextEntry(EFI_SMBIOS_PROTOCOL* This, EFI_SMBIOS_HANDLE* Handle,
                                               EFI_SMBIOS_TYPE* Type,
                                               EFI_SMBIOS_TABLE_HEADER** Record,
                                               EFI_HANDLE* Producer) {
  SmbiosProtocol& Self = From(This);
  // Walks count against the fault plan too, so a single step of a driver's loop can be made to
  // fail.
  if (auto Status = Self.mEnvironment.Enter("SMBIOS.GetNext")) {
    return *Status;
  }
  return Self.GetNext(Handle, Type, Record, Producer);
}

} // namespace emu
