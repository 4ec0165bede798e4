// Variable services with the UEFI attribute rules: non-volatile variables in the store that
// outlives the boot, hardware error records in their own store, volatile ones in this boot.
#include "platform/firmware/variable_service.h"

#include "platform/firmware/core.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace emu {
namespace {

// Implements reading, enumerating, writing and sizing of variables over three tables:
// non-volatile, hardware error and volatile. Lookups search the tables in that order, and a new
// variable's attributes pick its table. Once boot services have ended, variables without runtime
// access stay stored but are hidden from callers. SetVariable makes all its checks before it
// touches a table, so a rejected call changes nothing, and it logs each completed write or delete.
constexpr uint32_t NV = EFI_VARIABLE_NON_VOLATILE;
constexpr uint32_t BS = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr uint32_t RT = EFI_VARIABLE_RUNTIME_ACCESS;
constexpr uint32_t HR = EFI_VARIABLE_HARDWARE_ERROR_RECORD;
constexpr uint32_t AW = EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS;
constexpr uint32_t TW = EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS;
constexpr uint32_t AP = EFI_VARIABLE_APPEND_WRITE;
constexpr uint32_t kEnhancedAuthenticated = 0x80;
constexpr uint32_t kKnownAttributes = NV | BS | RT | HR | AW | TW | AP | kEnhancedAuthenticated;
constexpr size_t kNameLimit = 1024; // characters; longer names cannot fit any variable

// The name up to its NUL, or none when no NUL comes within Limit characters.
std::optional<std::u16string_view> NameOf(const CHAR16* Name, size_t Limit = kNameLimit) {
  for (size_t Length = 0; Length < Limit; ++Length) {
    if (Name[Length] == 0) {
      return std::u16string_view(Name, Length);
    }
  }
  return std::nullopt;
}

std::string Hex(uint64_t Value) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%llx", static_cast<unsigned long long>(Value));
  return Text;
}

bool IsHex(char16_t C) {
  return (C >= u'0' && C <= u'9') || (C >= u'A' && C <= u'F') || (C >= u'a' && C <= u'f');
}

bool IsHwErrRecName(std::u16string_view Name) {
  constexpr std::u16string_view Prefix = u"HwErrRec";
  // The length test comes first, so the substr calls stay in range. The prefix is case-sensitive,
  // the four digits are not: HwErrRec00A1 and HwErrRec00a1 pass, HwErrRec0A1 fails.
  if (Name.size() != Prefix.size() + 4 || Name.substr(0, Prefix.size()) != Prefix) {
    return false;
  }
  for (const char16_t C : Name.substr(Prefix.size())) {
    if (!IsHex(C)) {
      return false;
    }
  }
  return true;
}

} // namespace

// With no store passed in, mStore points at mOwnStore, so the methods use it without a null check.
VariableService::VariableService(Core& Owner, VariableStore* Store, VariableLimits VolatileLimits)
    : mCore(Owner), mStore(Store != nullptr ? Store : &mOwnStore), mVolatile(VolatileLimits) {}

// A name in a pool or page block is read no further than the block: one with no NUL inside it is
// a breach of Service (none when it is empty), never a read past the buffer.
std::optional<std::u16string_view> VariableService::BoundedName(const CHAR16* Name,
                                                                std::string_view Service) {
  const auto Address = reinterpret_cast<uintptr_t>(Name);
  const Block* Holder = mCore.Memory.FindBlock(Address);
  if (Holder == nullptr) {
    return NameOf(Name);
  }
  const size_t Room = (Holder->Address + Holder->Size - Address) / sizeof(CHAR16);
  auto Text = NameOf(Name, std::min(Room, kNameLimit));
  if (!Text && Room < kNameLimit && !Service.empty()) {
    mCore.Breach(Service, "variable name at " + Hex(Address) +
                              " has no terminating NUL inside its block of " +
                              std::to_string(Holder->Size) + " bytes");
  }
  return Text;
}

// Applies no runtime filter; GetVariable does that on the result.
const Variable* VariableService::Lookup(std::u16string_view Name, const EFI_GUID& Guid) const {
  if (const Variable* Found = mStore->NonVolatile.Find(Name, Guid)) {
    return Found;
  }
  if (const Variable* Found = mStore->HardwareErrors.Find(Name, Guid)) {
    return Found;
  }
  return mVolatile.Find(Name, Guid);
}

EFI_STATUS VariableService::GetVariable(const CHAR16* Name, const EFI_GUID* Guid,
                                        UINT32* Attributes, UINTN* DataSize, void* Data) {
  if (Name == nullptr || Guid == nullptr || DataSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const auto Text = BoundedName(Name, "GetVariable");
  if (!Text) {
    return EFI_INVALID_PARAMETER;
  }
  const Variable* Found = Lookup(*Text, *Guid);
  if (Found == nullptr || (mCore.Runtime.BootServicesEnded() && (Found->Attributes & RT) == 0)) {
    return EFI_NOT_FOUND;
  }
  if (Attributes != nullptr) {
    *Attributes = Found->Attributes;
  }
  if (*DataSize < Found->Data.size()) {
    *DataSize = Found->Data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (!Found->Data.empty()) {
    if (Data == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    std::memcpy(Data, Found->Data.data(), Found->Data.size());
  }
  *DataSize = Found->Data.size();
  return EFI_SUCCESS;
}

// Keeps no cursor between calls: each call rebuilds the visible order, finds the caller's name and
// GUID in it and returns the entry after them.
EFI_STATUS VariableService::GetNextVariableName(UINTN* NameSize, CHAR16* Name, EFI_GUID* Guid) {
  if (NameSize == nullptr || Name == nullptr || Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The given name must end within the given buffer.
  const size_t Units = *NameSize / sizeof(CHAR16);
  size_t Length = 0;
  while (Length < Units && Name[Length] != 0) {
    ++Length;
  }
  // A size of 6 bytes gives 3 units: "AB" with its NUL passes, three characters without a NUL
  // fail, and so does a size of 0.
  if (Length == Units) {
    return EFI_INVALID_PARAMETER;
  }
  const std::u16string_view Current(Name, Length);
  std::vector<const Variable*> Order;
  for (const VariableTable* Table : {&mStore->NonVolatile, &mStore->HardwareErrors, &mVolatile}) {
    for (const auto& Entry : Table->All()) {
      if (!mCore.Runtime.BootServicesEnded() || (Entry.Attributes & RT) != 0) {
        Order.push_back(&Entry);
      }
    }
  }
  size_t Next = 0;
  // An empty name starts the walk at entry 0, and the GUID passed in is then ignored.
  if (!Current.empty()) {
    size_t Position = 0;
    while (Position < Order.size() &&
           !(Order[Position]->Name == Current && SameGuid(Order[Position]->Guid, *Guid))) {
      ++Position;
    }
    // The previous variable is gone or hidden, for example deleted between two calls, so there is
    // no position to continue from.
    if (Position == Order.size()) {
      return EFI_INVALID_PARAMETER;
    }
    Next = Position + 1;
  }
  if (Next >= Order.size()) {
    return EFI_NOT_FOUND;
  }
  const Variable& Found = *Order[Next];
  const UINTN Needed = (Found.Name.size() + 1) * sizeof(CHAR16);
  // Name and Guid are left untouched here, so the caller can repeat the call from the same
  // position with a larger buffer.
  if (*NameSize < Needed) {
    *NameSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Name, Found.Name.c_str(), Needed);
  *Guid = Found.Guid;
  *NameSize = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS VariableService::SetVariable(const CHAR16* Name, const EFI_GUID* Guid, UINT32 Attributes,
                                        UINTN DataSize, const void* Data) {
  const EFI_STATUS Status = Write(Name, Guid, Attributes, DataSize, Data);
  if (EFI_ERROR(Status)) {
    NoteRefused(Name, Guid, Attributes, DataSize, Status);
  }
  return Status;
}

void VariableService::NoteRefused(const CHAR16* Name, const EFI_GUID* Guid, UINT32 Attributes,
                                  UINTN DataSize, EFI_STATUS Status) {
  TraceRecord Record;
  Record.Kind = TraceKind::VariableRefused;
  Record.Service = "SetVariable";
  if (const auto Text = Name != nullptr ? BoundedName(Name, {}) : std::nullopt) {
    Record.Name = std::u16string(*Text);
  }
  if (Guid != nullptr) {
    Record.Guid = *Guid;
  }
  Record.Attributes = Attributes;
  Record.Size = DataSize;
  Record.Status = Status;
  mCore.Log.Add(std::move(Record));
}

EFI_STATUS VariableService::Write(const CHAR16* Name, const EFI_GUID* Guid, UINT32 Attributes,
                                  UINTN DataSize, const void* Data) {
  if (Name == nullptr || Guid == nullptr) {
    mCore.Breach("SetVariable", Name == nullptr ? "no variable name" : "no vendor GUID");
    return EFI_INVALID_PARAMETER;
  }
  const auto Text = BoundedName(Name, "SetVariable");
  if (!Text) {
    return EFI_INVALID_PARAMETER;
  }
  if (Text->empty()) {
    mCore.Breach("SetVariable", "empty variable name");
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & ~kKnownAttributes) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & (AW | TW | kEnhancedAuthenticated)) != 0) {
    return EFI_UNSUPPORTED; // authenticated variables are not built into this store
  }
  if (DataSize != 0 && Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const uint32_t Kind = Attributes & ~AP;
  if ((Kind & RT) != 0 && (Kind & BS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Kind & HR) != 0 && (!mStore->HardwareErrorRecords ||
                           (Kind & (NV | BS | RT)) != (NV | BS | RT) || !IsHwErrRecName(*Text))) {
    return EFI_INVALID_PARAMETER;
  }
  // After ExitBootServices only non-volatile runtime variables may be written.
  if (mCore.Runtime.BootServicesEnded() && Kind != 0 && (Kind & (NV | RT)) != (NV | RT)) {
    return EFI_INVALID_PARAMETER;
  }

  VariableTable* Table = &mVolatile;
  Variable* Existing = nullptr;
  for (VariableTable* Candidate : {&mStore->NonVolatile, &mStore->HardwareErrors, &mVolatile}) {
    if ((Existing = Candidate->Find(*Text, *Guid)) != nullptr) {
      Table = Candidate;
      break;
    }
  }
  if (Existing != nullptr && mCore.Runtime.BootServicesEnded() &&
      (Existing->Attributes & RT) == 0) {
    // Invisible at runtime.
    return Kind == 0 || DataSize == 0 ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
  }
  if (Existing != nullptr && Kind != 0 && Kind != Existing->Attributes) {
    mCore.Breach("SetVariable", "attributes " + Hex(Kind) + " of " + Utf8(*Text) +
                                    " contradict its attributes " + Hex(Existing->Attributes));
    return EFI_INVALID_PARAMETER;
  }

  const bool Delete = Kind == 0 || (DataSize == 0 && (Attributes & AP) == 0);
  if (Delete) {
    if (Existing == nullptr) {
      return EFI_NOT_FOUND;
    }
    const uint32_t Was = Existing->Attributes;
    Table->Erase(*Text, *Guid);
    TraceRecord Record;
    Record.Kind = TraceKind::VariableDeleted;
    Record.Service = "SetVariable";
    Record.Name = std::u16string(*Text);
    Record.Guid = *Guid;
    Record.Attributes = Was;
    mCore.Log.Add(std::move(Record));
    return EFI_SUCCESS;
  }
  if (Existing == nullptr) {
    Table = (Kind & HR) != 0 ? &mStore->HardwareErrors
                             : ((Kind & NV) != 0 ? &mStore->NonVolatile : &mVolatile);
  }

  std::vector<uint8_t> NewData;
  if ((Attributes & AP) != 0 && Existing != nullptr) {
    NewData = Existing->Data;
  }
  const auto* Bytes = static_cast<const uint8_t*>(Data);
  NewData.insert(NewData.end(), Bytes, Bytes + DataSize);
  if ((Text->size() + 1) * sizeof(CHAR16) + NewData.size() > Table->Limits().MaxVariableSize) {
    return EFI_INVALID_PARAMETER;
  }
  const uint64_t OldFootprint =
      Existing != nullptr ? VariableFootprint(*Text, Existing->Data.size()) : 0;
  const uint64_t NewFootprint = VariableFootprint(*Text, NewData.size());
  if (NewFootprint > OldFootprint && NewFootprint - OldFootprint > Table->Remaining()) {
    return EFI_OUT_OF_RESOURCES;
  }
  Table->Put(*Text, *Guid, Kind, NewData);
  TraceRecord Record;
  Record.Kind = TraceKind::VariableWritten;
  Record.Service = "SetVariable";
  Record.Name = std::u16string(*Text);
  Record.Guid = *Guid;
  Record.Attributes = Attributes;
  Record.Size = DataSize;
  mCore.Log.Add(std::move(Record));
  return EFI_SUCCESS;
}

// The attributes select one table, and the three results describe that table alone. Nothing is
// written to the outputs unless all checks pass.
EFI_STATUS VariableService::QueryVariableInfo(UINT32 Attributes, UINT64* MaximumStorage,
                                              UINT64* Remaining, UINT64* MaximumSize) {
  if (MaximumStorage == nullptr || Remaining == nullptr || MaximumSize == nullptr ||
      Attributes == 0 || (Attributes & ~kKnownAttributes) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & (AW | TW | kEnhancedAuthenticated)) != 0) {
    return EFI_UNSUPPORTED;
  }
  if ((Attributes & RT) != 0 && (Attributes & BS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Attributes & HR) != 0 && !mStore->HardwareErrorRecords) {
    return EFI_UNSUPPORTED;
  }
  if ((Attributes & HR) != 0 && (Attributes & (NV | BS | RT)) != (NV | BS | RT)) {
    return EFI_INVALID_PARAMETER;
  }
  // At runtime a query must include RT, matching which variables are still visible.
  if (mCore.Runtime.BootServicesEnded() && (Attributes & RT) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  const VariableTable& Table = (Attributes & HR) != 0   ? mStore->HardwareErrors
                               : (Attributes & NV) != 0 ? mStore->NonVolatile
                                                        : mVolatile;
  *MaximumStorage = Table.Limits().Capacity;
  *Remaining = Table.Remaining();
  *MaximumSize = Table.Limits().MaxVariableSize;
  return EFI_SUCCESS;
}

} // namespace emu
