// Device-path nodes the board's adapters sit behind, built as the UEFI layouts give them: the
// PCI root bridge (ACPI HID PNP0A03), a PCI function, a MAC address, a USB port, and the end node.
#pragma once

#include <cstdint>
#include <vector>

namespace emu {

inline void AppendLe(std::vector<uint8_t>& Out, uint64_t Value, size_t Bytes) {
  for (size_t I = 0; I < Bytes; I++) {
    Out.push_back(static_cast<uint8_t>(Value >> (8 * I)));
  }
}

inline std::vector<uint8_t> DevicePathNode(uint8_t Type, uint8_t SubType,
                                           const std::vector<uint8_t>& Fields) {
  std::vector<uint8_t> Node = {Type, SubType};
  AppendLe(Node, 4 + Fields.size(), 2);
  Node.insert(Node.end(), Fields.begin(), Fields.end());
  return Node;
}

inline std::vector<uint8_t> PciRootNode(uint32_t Uid) {
  std::vector<uint8_t> Fields;
  AppendLe(Fields, 0x0A0341D0, 4); // EISA ID of PNP0A03
  AppendLe(Fields, Uid, 4);
  return DevicePathNode(2, 1, Fields);
}

inline std::vector<uint8_t> PciNode(uint8_t Device, uint8_t Function) {
  return DevicePathNode(1, 1, {Function, Device});
}

// Address bytes (up to 32, zero-filled) and the interface type.
inline std::vector<uint8_t> MacNode(const std::vector<uint8_t>& Address, uint8_t InterfaceType) {
  std::vector<uint8_t> Fields(32, 0);
  for (size_t I = 0; I < Address.size() && I < Fields.size(); I++) {
    Fields[I] = Address[I];
  }
  Fields.push_back(InterfaceType);
  return DevicePathNode(3, 11, Fields);
}

inline std::vector<uint8_t> UsbNode(uint8_t ParentPort, uint8_t Interface) {
  return DevicePathNode(3, 5, {ParentPort, Interface});
}

inline std::vector<uint8_t> EndNode() {
  return DevicePathNode(0x7F, 0xFF, {});
}

} // namespace emu
