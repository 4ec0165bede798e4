// Stores of variables, ordered by first write and indexed by vendor GUID and name.
#include "platform/firmware/variable_store.h"

#include <cstring>

namespace emu {

// Keeps variables in a vector in first-write order, a map from vendor GUID and name to each one's
// position, and a running byte count. Put and Erase have to change all three together, because
// Find follows the stored positions and Remaining is worked out from the count. A four-character
// name with 10 data bytes takes 32 + 10 + 10 = 52 bytes.
uint64_t VariableFootprint(std::u16string_view Name, uint64_t DataSize) {
  return kVariableHeaderSize + (Name.size() + 1) * sizeof(char16_t) + DataSize;
}

VariableTable::KeyView VariableTable::MakeKey(std::u16string_view Name, const EFI_GUID& Guid) {
  KeyView View{{}, Name};
  std::memcpy(View.Guid.data(), &Guid, sizeof(EFI_GUID));
  return View;
}

const Variable* VariableTable::Find(std::u16string_view Name, const EFI_GUID& Guid) const {
  const auto Found = mIndex.find(MakeKey(Name, Guid));
  return Found == mIndex.end() ? nullptr : &mVariables[Found->second];
}

Variable* VariableTable::Find(std::u16string_view Name, const EFI_GUID& Guid) {
  const auto Found = mIndex.find(MakeKey(Name, Guid));
  return Found == mIndex.end() ? nullptr : &mVariables[Found->second];
}

void VariableTable::Put(std::u16string_view Name, const EFI_GUID& Guid, uint32_t Attributes,
                        std::span<const uint8_t> Data) {
  if (Variable* Existing = Find(Name, Guid)) {
    // Header and name are already counted, so only the data size changes: going from 4 to 10 bytes
    // adds 6.
    mUsed -= Existing->Data.size();
    Existing->Attributes = Attributes;
    Existing->Data.assign(Data.begin(), Data.end());
    mUsed += Data.size();
    return;
  }
  const KeyView View = MakeKey(Name, Guid);
  // The size before push_back is the new variable's position, so the index entry is made first.
  mIndex.emplace(Key{View.Guid, std::u16string(Name)}, mVariables.size());
  mVariables.push_back({std::u16string(Name), Guid, Attributes, {Data.begin(), Data.end()}});
  mUsed += VariableFootprint(Name, Data.size());
}

bool VariableTable::Erase(std::u16string_view Name, const EFI_GUID& Guid) {
  const auto Found = mIndex.find(MakeKey(Name, Guid));
  if (Found == mIndex.end()) {
    return false;
  }
  const size_t Position = Found->second;
  mUsed -= VariableFootprint(Name, mVariables[Position].Data.size());
  mIndex.erase(Found);
  mVariables.erase(mVariables.begin() + static_cast<std::ptrdiff_t>(Position));
  // Later variables moved down one slot; after erasing position 1 of 3, index 2 has to become 1.
  for (auto& Entry : mIndex) {
    if (Entry.second > Position) {
      --Entry.second;
    }
  }
  return true;
}

void VariableTable::Clear() {
  mVariables.clear();
  mIndex.clear();
  mUsed = 0;
}

} // namespace emu
