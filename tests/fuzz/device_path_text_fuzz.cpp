// One device-path node of any type, subtype and Length, in a heap buffer of exactly the Length
// it declares (cut to the input): NodeToText reads only the node's own bytes, frees what it
// borrows and gives a text whose Count matches it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/device_path_text/device_path_text.h"
#include "tests/unit/helpers/fake_firmware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 4) {
    return 0;
  }
  uint16_t Length = static_cast<uint16_t>(Data[2] | Data[3] << 8);
  const size_t Bytes = Length < 4 ? 4 : (Length < Size ? Length : Size);
  std::unique_ptr<uint8_t[]> Node(new uint8_t[Bytes]);
  std::memcpy(Node.get(), Data, Bytes);
  if (Length > Bytes) {
    Length = static_cast<uint16_t>(Bytes);
    Node[2] = static_cast<uint8_t>(Length);
    Node[3] = static_cast<uint8_t>(Length >> 8);
  }
  fake::Firmware Firmware;
  TEXT_BUFFER Text = {};
  NodeToText(&Text, reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Node.get()), FALSE, FALSE);
  if (Text.Text != nullptr) {
    if (Text.Text[Text.Count] != 0 || 2 * Text.Count + 2 > Text.Capacity) {
      std::fprintf(stderr, "device_path_text_fuzz: Count does not match the text\n");
      std::abort();
    }
    Firmware.BootServices.FreePool(Text.Text);
  }
  if (!Firmware.Pool.empty()) {
    std::fprintf(stderr, "device_path_text_fuzz: pool left over\n");
    std::abort();
  }
  return 0;
}
