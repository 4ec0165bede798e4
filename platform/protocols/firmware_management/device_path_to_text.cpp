// Device-path text on the platform side. Nodes are read no further than the buffer the path lies
// in (or 4 KiB when the firmware knows no buffer there); a node shorter than its header or past
// that end ends the text.
#include "platform/protocols/firmware_management/device_path_to_text.h"

#include <algorithm>
#include <cstring>

#include "common/firmware_services/efi_memory.h"
#include "platform/machine/text.h"
#include "platform/text/efi_text.h"

namespace emu {
namespace {

// Turns binary device paths into text and hands the text out in pool memory. The protocol members
// receive no interface pointer, so they find their environment through this per-thread pointer,
// which the constructor sets and the destructor clears. Both members go through Convert, which
// bounds the path, has DevicePathText walk it node by node with NodeText rendering each, and
// copies the result to the pool.
thread_local const ProtocolEnvironment* tEnvironment = nullptr;

constexpr size_t kUnknownExtent = 4096;
constexpr uint32_t kPciRootHid = 0x0A0341D0; // EISA PNP0A03

// Reads a little-endian number byte by byte, so the field needs no alignment. Size may be at most
// 8, as a larger one would shift past the 64-bit value.
uint64_t Le(const uint8_t* Bytes, size_t Size) {
  uint64_t Value = 0;
  for (size_t I = 0; I < Size; I++) {
    Value |= uint64_t{Bytes[I]} << (8 * I);
  }
  return Value;
}

std::string GuidAt(const uint8_t* Bytes) {
  EFI_GUID Guid;
  std::memcpy(&Guid, Bytes, sizeof(Guid));
  return GuidText(Guid);
}

// Each known form also tests the node's length, so its fixed offsets stay inside the node. A known
// type with an unexpected length falls through to the generic form at the end.
std::string NodeText(const uint8_t* N, size_t Length) {
  const uint8_t Type = N[0], SubType = N[1];
  if (Type == 2 && SubType == 1 && Length == 12) {
    uint32_t Hid = static_cast<uint32_t>(Le(N + 4, 4));
    uint32_t Uid = static_cast<uint32_t>(Le(N + 8, 4));
    return Hid == kPciRootHid ? Text("PciRoot(0x%X)", Uid) : Text("Acpi(0x%08X,0x%X)", Hid, Uid);
  }
  if (Type == 1 && SubType == 1 && Length == 6) {
    // The function number is stored before the device number but printed after it: bytes 00 1F at
    // offset 4 give Pci(0x1F,0x0).
    return Text("Pci(0x%X,0x%X)", N[5], N[4]);
  }
  // Vendor data may follow the GUID, hence the open length; it does not appear in the text.
  if (Type == 1 && SubType == 4 && Length >= 20) {
    return "VenHw(" + GuidAt(N + 4) + ")";
  }
  if (Type == 3 && SubType == 18 && Length == 10) {
    return Text("Sata(0x%X,0x%X,0x%X)", static_cast<unsigned>(Le(N + 4, 2)),
                static_cast<unsigned>(Le(N + 6, 2)), static_cast<unsigned>(Le(N + 8, 2)));
  }
  if (Type == 3 && SubType == 0x17 && Length == 16) {
    std::string Eui;
    for (size_t I = 8; I < 16; I++) {
      Eui += Text(I == 8 ? "%02X" : "-%02X", N[I]);
    }
    return Text("NVMe(0x%X,", static_cast<uint32_t>(Le(N + 4, 4))) + Eui + ")";
  }
  if (Type == 4 && SubType == 1 && Length == 42) {
    // Byte 41 tells how to read the signature field at offset 24: a GUID when it is 2, otherwise
    // its first four bytes as a number.
    std::string Signature = N[41] == 2 ? "GPT," + GuidAt(N + 24)
                                       : Text("MBR,0x%08X", static_cast<uint32_t>(Le(N + 24, 4)));
    return Text("HD(%u,", static_cast<uint32_t>(Le(N + 4, 4))) + Signature +
           Text(",0x%llX,0x%llX)", static_cast<unsigned long long>(Le(N + 8, 8)),
                static_cast<unsigned long long>(Le(N + 16, 8)));
  }
  std::string Out = Text("Path(%u,%u,", Type, SubType);
  // Starts after the four header bytes, so a node with no data ends in a bare comma and bracket.
  for (size_t I = 4; I < Length; I++) {
    Out += Text("%02X", N[I]);
  }
  return Out + ")";
}

} // namespace

std::u16string DevicePathText(const uint8_t* Path, size_t Size, bool OneNode) {
  std::string Out;
  size_t Offset = 0;
  while (Offset + 4 <= Size) {
    const uint8_t* Node = Path + Offset;
    size_t Length = static_cast<size_t>(Le(Node + 2, 2));
    // A length below 4 must stop the walk, since a length of 0 would never advance Offset. The
    // loop condition keeps Offset below Size, so the subtraction cannot wrap.
    if (Length < 4 || Length > Size - Offset || (Node[0] == 0x7F && Node[1] == 0xFF)) {
      break;
    }
    if (Node[0] != 0x7F) { // an end-of-instance node separates instances
      // No slash goes at the start or after an instance's comma, so two instances read as
      // PciRoot(0x0)/Pci(0x1F,0x0),PciRoot(0x1).
      Out += (Out.empty() || Out.back() == ',' ? "" : "/") + NodeText(Node, Length);
    } else {
      Out += ",";
    }
    Offset += Length;
    if (OneNode) {
      break;
    }
  }
  // Widens char by char, which is enough because the rendered text is plain ASCII.
  return {Out.begin(), Out.end()};
}

DevicePathToText::DevicePathToText(ProtocolEnvironment Environment)
    : mEnvironment(std::move(Environment)) {
  mProtocol.ConvertDeviceNodeToText = NodeToText;
  mProtocol.ConvertDevicePathToText = PathToText;
  tEnvironment = &mEnvironment;
}

DevicePathToText::~DevicePathToText() {
  // A newer instance may have taken the pointer over; only the current owner clears it.
  if (tEnvironment == &mEnvironment) {
    tEnvironment = nullptr;
  }
}

CHAR16* DevicePathToText::Convert(const EFI_DEVICE_PATH_PROTOCOL* Path, bool OneNode,
                                  const char* Service) {
  if (tEnvironment == nullptr || Path == nullptr) {
    return nullptr;
  }
  if (tEnvironment->Enter(Service)) {
    return nullptr;
  }
  std::span<const uint8_t> Known = tEnvironment->BufferAt(Path);
  size_t Extent = Known.empty() ? kUnknownExtent : Known.size();
  std::u16string Rendered = DevicePathText(reinterpret_cast<const uint8_t*>(Path), Extent, OneNode);
  VOID* Buffer = nullptr;
  // The extra character is the terminator, which c_str() supplies to the copy below.
  size_t Bytes = (Rendered.size() + 1) * sizeof(CHAR16);
  EFI_STATUS Status = EFI_OUT_OF_RESOURCES;
  if (tEnvironment->BootServices != nullptr) {
    Status = tEnvironment->BootServices->AllocatePool(EfiBootServicesData, Bytes, &Buffer);
  }
  if (Status != EFI_SUCCESS || Buffer == nullptr) {
    tEnvironment->Note(Service, "no pool for the text", Status);
    return nullptr;
  }
  std::memcpy(Buffer, Rendered.c_str(), Bytes);
  tEnvironment->Note(Service, Utf8(Rendered), EFI_SUCCESS);
  return static_cast<CHAR16*>(Buffer);
}

CHAR16* EFIAPI DevicePathToText::NodeToText(const EFI_DEVICE_PATH_PROTOCOL* Node, BOOLEAN,
                                            BOOLEAN) {
  return Convert(Node, true, "DevicePathToText.ConvertDeviceNodeToText");
}

CHAR16* EFIAPI DevicePathToText::PathToText(const EFI_DEVICE_PATH_PROTOCOL* Path, BOOLEAN,
                                            BOOLEAN) {
  return Convert(Path, false, "DevicePathToText.ConvertDevicePathToText");
}

} // namespace emu
