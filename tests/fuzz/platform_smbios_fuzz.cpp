// The emulated SMBIOS protocol fed a sequence of calls as drivers make them: records added with a
// free handle or a handle of their own, strings replaced, records removed, walks with and without
// a type filter; every record and string in a pool buffer of exactly its size that the protocol
// knows. Then the table and its dmidecode dump are built. Every structure kept must be whole, so
// that the table is a chain of structures closed by the end structure.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/firmware/trace.h"
#include "platform/firmware/virtual_clock.h"
#include "platform/protocols/smbios_dump.h"
#include "platform/protocols/smbios_protocol.h"
#include "platform/protocols/smbios_structure.h"
#include "tests/fuzz/fuzz_ops.h"

namespace {

[[noreturn]] void Fail(const char* What) {
  std::fprintf(stderr, "platform_smbios_fuzz: %s\n", What);
  std::abort();
}

void CheckTable(const std::vector<uint8_t>& Table, size_t Structures) {
  size_t Offset = 0;
  size_t Count = 0;
  for (;;) {
    auto Size = emu::SmbiosStructureSize(std::span(Table).subspan(Offset));
    if (!Size) {
      Fail("table holds a structure that is not whole");
    }
    ++Count;
    if (Table[Offset] == emu::kSmbiosEndOfTableType) {
      if (Offset + *Size != Table.size() || Count != Structures + 1) {
        Fail("end structure is not the table's last");
      }
      return;
    }
    Offset += *Size;
  }
}

EFI_SMBIOS_HANDLE PickHandle(dxe_fuzz::FuzzOps& Ops, const std::vector<EFI_SMBIOS_HANDLE>& Known) {
  const uint8_t Choice = Ops.Byte();
  if (Choice < 0xF0 && !Known.empty()) {
    return Known[Choice % Known.size()];
  }
  return Choice == 0xFF ? SMBIOS_HANDLE_PI_RESERVED : Ops.U16();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  emu::VirtualClock Clock;
  emu::Trace Log{Clock};
  dxe_fuzz::FuzzOps Ops(Data, Size);
  emu::ProtocolEnvironment Environment;
  Environment.Log = &Log;
  Environment.KnownBuffer = [&](const void* Pointer) { return Ops.Known(Pointer); };
  emu::SmbiosProtocol Smbios(Environment);
  EFI_SMBIOS_PROTOCOL* Protocol = Smbios.Interface();
  std::vector<EFI_SMBIOS_HANDLE> Handles;
  for (unsigned Calls = 0; !Ops.Done() && Calls < 64; ++Calls) {
    switch (Ops.Byte() % 5) {
    case 0:
    case 1: {
      const bool Free = (Calls & 1) == 0 || Handles.empty();
      EFI_SMBIOS_HANDLE Handle = Free ? SMBIOS_HANDLE_PI_RESERVED : PickHandle(Ops, Handles);
      std::span<uint8_t> Record = Ops.Buffer(1024);
      const auto Measured = emu::SmbiosStructureSize(Record);
      if (Protocol->Add(Protocol, nullptr, &Handle,
                        reinterpret_cast<EFI_SMBIOS_TABLE_HEADER*>(Record.data())) == EFI_SUCCESS) {
        if (!Measured) {
          Fail("malformed record accepted");
        }
        Handles.push_back(Handle);
      }
      break;
    }
    case 2: {
      EFI_SMBIOS_HANDLE Handle = PickHandle(Ops, Handles);
      UINTN Number = Ops.Byte();
      std::span<uint8_t> Text = Ops.Buffer(128);
      Protocol->UpdateString(Protocol, &Handle, &Number, reinterpret_cast<CHAR8*>(Text.data()));
      break;
    }
    case 3:
      Protocol->Remove(Protocol, PickHandle(Ops, Handles));
      break;
    default: {
      const EFI_SMBIOS_TYPE Type = Ops.Byte();
      for (const EFI_SMBIOS_TYPE* Filter : {static_cast<const EFI_SMBIOS_TYPE*>(nullptr), &Type}) {
        EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
        EFI_SMBIOS_TABLE_HEADER* Found = nullptr;
        size_t Steps = 0;
        while (Protocol->GetNext(Protocol, &Handle, const_cast<EFI_SMBIOS_TYPE*>(Filter), &Found,
                                 nullptr) == EFI_SUCCESS) {
          if (Found->Handle != Handle || ++Steps > Smbios.Structures().size()) {
            Fail("GetNext walk does not match the structures kept");
          }
        }
      }
      break;
    }
    }
  }

  std::vector<uint8_t> Table = Smbios.Table();
  CheckTable(Table, Smbios.Structures().size());
  std::vector<uint8_t> Dump = emu::SmbiosDmidecodeDump(Table, Smbios.Version());
  uint8_t Sum = 0;
  for (size_t I = 0; I < sizeof(emu::SMBIOS_TABLE_3_0_ENTRY_POINT); ++I) {
    Sum = static_cast<uint8_t>(Sum + Dump[I]);
  }
  if (Sum != 0 || Dump.size() != emu::kSmbiosDumpTableOffset + Table.size()) {
    Fail("dump entry point checksum or size wrong");
  }
  return 0;
}
