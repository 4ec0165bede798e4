// The fake SMBIOS protocol: copies the formatted area and the string set up to its double NUL.
#include "tests/unit/board/fake_smbios.h"

#include <cstddef>

namespace fake {

static EFI_STATUS EFIAPI FakeAdd(EFI_SMBIOS_PROTOCOL* This, EFI_HANDLE Producer,
                                 EFI_SMBIOS_HANDLE* Handle, EFI_SMBIOS_TABLE_HEADER* Record) {
  Smbios* Self = Smbios::Of(This);
  Self->HandlesPassedIn.push_back(*Handle);
  Self->AddsWithProducer += Producer != nullptr ? 1 : 0;
  const uint8_t* Bytes = reinterpret_cast<const uint8_t*>(Record);
  size_t End = Record->Length;
  while (Bytes[End] != 0 || Bytes[End + 1] != 0) {
    End++;
  }
  Self->Records.emplace_back(Bytes, Bytes + End + 2);
  *Handle = static_cast<EFI_SMBIOS_HANDLE>(Self->Records.size());
  return EFI_SUCCESS;
}

Smbios::Smbios() {
  Protocol.Add = FakeAdd;
}

Smbios* Smbios::Of(EFI_SMBIOS_PROTOCOL* This) {
  return reinterpret_cast<Smbios*>(reinterpret_cast<uint8_t*>(This) - offsetof(Smbios, Protocol));
}

} // namespace fake
