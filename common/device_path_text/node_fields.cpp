// Field forms that several node converters share: byte runs, IPv6 addresses, bounded strings.
#include "common/device_path_text/node_view.h"
#include "common/helpers/pool.h"

// Reads and prints the field kinds that converters share. Strings take two steps: the length found
// here is bounded by the node, then goes to NodeAscii and serves as the print precision. The other
// helpers append straight to the text.
UINTN NodeAsciiLength(const BOUNDED_READER* Node, UINTN Offset) {
  UINTN Length = 0;
  while (ReaderHas(Node, Offset + Length, 1) && Node->Data[Offset + Length] != 0) {
    Length++;
  }
  return Length;
}

const CHAR8* NodeAscii(const BOUNDED_READER* Node, UINTN Offset, UINTN Length) {
  return Length == 0 ? "" : reinterpret_cast<const CHAR8*>(Node->Data + Offset);
}

VOID AppendHexBytes(TEXT_BUFFER* Buffer, const BOUNDED_READER* Node, UINTN Offset, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    AppendText(Buffer, u"%02x", Node8(Node, Offset + Index));
  }
}

VOID AppendIpv6Address(TEXT_BUFFER* Buffer, const BOUNDED_READER* Node, UINTN Offset) {
  // Eight groups, each with its leading zeros; runs of zero groups are not shortened.
  for (UINTN Pair = 0; Pair < 8; Pair++) {
    AppendText(Buffer, Pair == 0 ? u"%02x%02x" : u":%02x%02x", Node8(Node, Offset + 2 * Pair),
               Node8(Node, Offset + 2 * Pair + 1));
  }
}

VOID AppendUcs2Field(TEXT_BUFFER* Buffer, const BOUNDED_READER* Node, UINTN Offset, UINTN Count) {
  auto* Copy = static_cast<CHAR16*>(PoolAllocateZeroed(2 * Count + 2));
  if (Copy == nullptr) {
    LoseText(Buffer); // a text without its string would pass for a whole one
    return;
  }
  ReaderReadBytes(Node, Offset, Copy, 2 * Count);
  AppendText(Buffer, u"%s", Copy);
  PoolFree(Copy);
}
