// Device-path nodes of any type, subtype and Length appended one after another to one text, as a
// caller labelling a whole path would, each node in a heap buffer of exactly the Length it
// declares (cut to the input): NodeToText reads only the node's own bytes, frees what it borrows,
// and the text of the sequence is the texts of its nodes one after another, with a Count that
// matches it. With an allocation made to fail, the text is either whole or lost, never a piece.
//
// Input: a control byte (bits 0-5: the one allocation, counted from 1, that fails; 0 none; the
// allocations after it succeed again), then the nodes back to back: each takes its declared
// Length, at least 4 bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/device_path_text/device_path_text.h"
#include "tests/unit/helpers/fake_firmware.h"

namespace {

constexpr size_t kMostNodes = 24;

[[noreturn]] void Fail(const char* What) {
  std::fprintf(stderr, "device_path_text_fuzz: %s\n", What);
  std::abort();
}

// Fails exactly one allocation and forwards the others to the fake firmware.
EFI_ALLOCATE_POOL gForwardAllocatePool = nullptr;
int gAllocationsUntilFailure = 0;
EFI_STATUS EFIAPI AllocatePoolFailingOnce(EFI_MEMORY_TYPE Type, UINTN Size, VOID** Buffer) {
  if (gAllocationsUntilFailure > 0 && --gAllocationsUntilFailure == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  return gForwardAllocatePool(Type, Size, Buffer);
}

// One node in a buffer of exactly its own bytes.
struct NodeCopy {
  std::unique_ptr<uint8_t[]> Bytes;
  const EFI_DEVICE_PATH_PROTOCOL* Node() const {
    return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Bytes.get());
  }
};

// The node at the start of Data, its Length cut to what is there; Used is the bytes it takes.
NodeCopy TakeNode(const uint8_t* Data, size_t Size, size_t* Used) {
  uint16_t Length = static_cast<uint16_t>(Data[2] | Data[3] << 8);
  const size_t Bytes = Length < 4 ? 4 : (Length < Size ? Length : Size);
  NodeCopy Copy{std::unique_ptr<uint8_t[]>(new uint8_t[Bytes])};
  std::memcpy(Copy.Bytes.get(), Data, Bytes);
  if (Length > Bytes) {
    Length = static_cast<uint16_t>(Bytes);
    Copy.Bytes[2] = static_cast<uint8_t>(Length);
    Copy.Bytes[3] = static_cast<uint8_t>(Length >> 8);
  }
  *Used = Bytes;
  return Copy;
}

// Checks the text against its Count and capacity, takes it and frees it.
std::u16string Take(fake::Firmware& Firmware, TEXT_BUFFER& Text) {
  if (Text.Text == nullptr) {
    return {};
  }
  if (2 * Text.Count + 2 > Text.Capacity || Text.Text[Text.Count] != 0 ||
      std::char_traits<char16_t>::length(Text.Text) > Text.Count) {
    Fail("Count does not match the text");
  }
  std::u16string Result(Text.Text, Text.Count);
  Firmware.BootServices.FreePool(Text.Text);
  return Result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 5) {
    return 0;
  }
  const int FailingAllocation = Data[0] & 0x3F;
  std::vector<NodeCopy> Nodes;
  for (size_t At = 1; At + 4 <= Size && Nodes.size() < kMostNodes;) {
    size_t Used = 0;
    Nodes.push_back(TakeNode(Data + At, Size - At, &Used));
    At += Used;
  }

  fake::Firmware Firmware;
  // Each node alone, then all of them into one text.
  std::u16string Joined;
  for (const NodeCopy& N : Nodes) {
    TEXT_BUFFER Text = {};
    NodeToText(&Text, N.Node(), FALSE, FALSE);
    if (Text.Text == nullptr) {
      Fail("a node's text was lost without an allocation failure");
    }
    Joined += Take(Firmware, Text);
  }
  gForwardAllocatePool = Firmware.BootServices.AllocatePool;
  Firmware.BootServices.AllocatePool = AllocatePoolFailingOnce;
  gAllocationsUntilFailure = FailingAllocation;
  TEXT_BUFFER Text = {};
  for (const NodeCopy& N : Nodes) {
    NodeToText(&Text, N.Node(), FALSE, FALSE);
  }
  const bool Lost = Text.Text == nullptr;
  Firmware.BootServices.AllocatePool = gForwardAllocatePool;
  const std::u16string Whole = Take(Firmware, Text);
  if (!Lost && Whole != Joined) {
    Fail("the text of the nodes together differs from their texts one after another");
  }
  if (Lost && FailingAllocation == 0) {
    Fail("the text was lost without an allocation failure");
  }
  if (!Firmware.Pool.empty()) {
    Fail("pool left over");
  }
  return 0;
}
