// The HOB-list builder.
#include "platform/firmware/hob_list_builder.h"

#include <cstring>

namespace emu {
namespace {

// Collects records as raw bytes in one body, each add padding it to a multiple of 8 where needed,
// and Build wraps a copy between the hand-off and end HOBs. Build leaves the body untouched, so it
// can be called again after more adds.
constexpr size_t Align8(size_t Value) {
  // Adding 7 and clearing the low three bits rounds up: 29 becomes 36, then 32, while 32 stays 32.
  return (Value + 7) & ~size_t{7};
}

void AppendHeader(std::vector<uint8_t>& Out, uint16_t Type, size_t Length) {
  EFI_HOB_GENERIC_HEADER Header{Type, static_cast<uint16_t>(Length), 0};
  const auto* Bytes = reinterpret_cast<const uint8_t*>(&Header);
  Out.insert(Out.end(), Bytes, Bytes + sizeof(Header));
}

} // namespace

HobListBuilder& HobListBuilder::AddGuid(const EFI_GUID& Name, std::span<const uint8_t> Data) {
  // The padding is counted in the record's length, because a reader steps to the next HOB by
  // adding that length.
  const size_t Length = Align8(sizeof(EFI_HOB_GUID_TYPE) + Data.size());
  const size_t Start = mBody.size();
  AppendHeader(mBody, EFI_HOB_TYPE_GUID_EXTENSION, Length);
  const auto* NameBytes = reinterpret_cast<const uint8_t*>(&Name);
  mBody.insert(mBody.end(), NameBytes, NameBytes + sizeof(Name));
  mBody.insert(mBody.end(), Data.begin(), Data.end());
  mBody.resize(Start + Length, 0);
  return *this;
}

HobListBuilder& HobListBuilder::AddCapsule(EFI_PHYSICAL_ADDRESS Base, uint64_t Length) {
  EFI_HOB_UEFI_CAPSULE Hob{
      {EFI_HOB_TYPE_UEFI_CAPSULE, sizeof(EFI_HOB_UEFI_CAPSULE), 0}, Base, Length};
  const auto* Bytes = reinterpret_cast<const uint8_t*>(&Hob);
  mBody.insert(mBody.end(), Bytes, Bytes + sizeof(Hob));
  return *this;
}

HobListBuilder& HobListBuilder::AddRaw(std::span<const uint8_t> Record) {
  mBody.insert(mBody.end(), Record.begin(), Record.end());
  // Only the body is padded; the length field inside the record stays as given.
  mBody.resize(Align8(mBody.size()), 0);
  return *this;
}

std::vector<uint8_t> HobListBuilder::Build() const {
  EFI_HOB_HANDOFF_INFO_TABLE Handoff{};
  Handoff.Header = {EFI_HOB_TYPE_HANDOFF, sizeof(Handoff), 0};
  Handoff.Version = 9;
  // The end HOB is appended straight after the body, so this sum is the offset of its first byte.
  Handoff.EfiEndOfHobList = sizeof(Handoff) + mBody.size();
  std::vector<uint8_t> Out(sizeof(Handoff));
  std::memcpy(Out.data(), &Handoff, sizeof(Handoff));
  Out.insert(Out.end(), mBody.begin(), mBody.end());
  AppendHeader(Out, EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER));
  return Out;
}

} // namespace emu
