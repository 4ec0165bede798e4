// The emulated SMBIOS protocol fed an arbitrary record, as a driver hands it in: in a pool buffer
// of exactly its size that the protocol knows. The record is added with a free handle and again
// with the handle it names, one of its strings is replaced by the bytes that follow it, then the
// structures are walked and the table and its dmidecode dump are built. Every structure kept must
// be whole, so that the table is a chain of structures closed by the end structure.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/firmware/trace.h"
#include "platform/firmware/virtual_clock.h"
#include "platform/protocols/smbios_dump.h"
#include "platform/protocols/smbios_protocol.h"
#include "platform/protocols/smbios_structure.h"

namespace {

[[noreturn]] void Fail(const char* What) {
  std::fprintf(stderr, "platform_smbios_fuzz: %s\n", What);
  std::abort();
}

// A buffer of exactly these bytes (none for no bytes).
struct ExactBuffer {
  std::unique_ptr<uint8_t[]> Bytes;
  size_t Size = 0;
  ExactBuffer(const uint8_t* Data, size_t Length) : Size(Length) {
    if (Length != 0) {
      Bytes.reset(new uint8_t[Length]);
      std::memcpy(Bytes.get(), Data, Length);
    }
  }
  std::span<const uint8_t> From(const void* Pointer) const {
    const uint8_t* P = static_cast<const uint8_t*>(Pointer);
    if (Bytes == nullptr || P < Bytes.get() || P >= Bytes.get() + Size) {
      return {};
    }
    return {P, static_cast<size_t>(Bytes.get() + Size - P)};
  }
};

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  emu::VirtualClock Clock;
  emu::Trace Log{Clock};
  ExactBuffer Record(Data, Size);
  auto Measured = emu::SmbiosStructureSize({Data, Size});
  const size_t Used = Measured.value_or(Size);
  ExactBuffer Text(Data + Used, Size - Used);

  emu::ProtocolEnvironment Environment;
  Environment.Log = &Log;
  Environment.KnownBuffer = [&](const void* Pointer) {
    auto Span = Record.From(Pointer);
    return Span.empty() ? Text.From(Pointer) : Span;
  };
  emu::SmbiosProtocol Smbios(Environment);
  EFI_SMBIOS_PROTOCOL* Protocol = Smbios.Interface();
  auto* Header = reinterpret_cast<EFI_SMBIOS_TABLE_HEADER*>(Record.Bytes.get());

  EFI_SMBIOS_HANDLE First = SMBIOS_HANDLE_PI_RESERVED;
  EFI_STATUS Added = Protocol->Add(Protocol, nullptr, &First, Header);
  if (Added == EFI_SUCCESS && !Measured) {
    Fail("malformed record accepted");
  }
  EFI_SMBIOS_HANDLE Named = SMBIOS_HANDLE_PI_RESERVED;
  if (Size >= sizeof(EFI_SMBIOS_TABLE_HEADER)) {
    std::memcpy(&Named, Data + offsetof(EFI_SMBIOS_TABLE_HEADER, Handle), sizeof Named);
  }
  EFI_STATUS AddedAgain = Protocol->Add(Protocol, nullptr, &Named, Header);

  if (Added == EFI_SUCCESS) {
    UINTN Number = Size > 4 ? Data[4] : 1;
    auto* String = reinterpret_cast<CHAR8*>(Text.Bytes.get());
    if (String != nullptr) {
      Protocol->UpdateString(Protocol, &First, &Number, String);
    }
  }
  if (AddedAgain == EFI_SUCCESS && Named != First) {
    Protocol->Remove(Protocol, Named);
  }

  const EFI_SMBIOS_TYPE Type = Size != 0 ? Data[0] : 0;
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
