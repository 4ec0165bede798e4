// What the node converters share: reads of a node's fields within its own Length, and the
// converter table's row.
#pragma once

#include "common/base/bounded_reader.h"
#include "common/device_path_text/device_path_text.h"

// A converter appends the text of one node; Node covers exactly the node's Length bytes, which
// hold at least the row's MinLength.
typedef VOID (*NODE_CONVERTER)(TEXT_BUFFER* Buffer, const BOUNDED_READER* Node, BOOLEAN DisplayOnly,
                               BOOLEAN AllowShortcuts);

struct NODE_TO_TEXT_ROW {
  UINT8 Type;
  UINT8 SubType;
  UINT16 MinLength; // shorter nodes get the generic form
  NODE_CONVERTER Converter;
};

// Frees the text and marks it lost, as a failed growth does: later appends write nothing. For a
// converter whose own working copy cannot be allocated.
VOID LoseText(TEXT_BUFFER* Buffer);

// Field reads; a field outside the node reads as 0 (the row's MinLength keeps that from
// happening for fixed fields). Results are 64-bit, the width of every format argument.
inline UINT64 Node8(const BOUNDED_READER* Node, UINTN Offset) {
  UINT8 Value = 0;
  ReaderRead8(Node, Offset, &Value);
  return Value;
}
inline UINT64 Node16(const BOUNDED_READER* Node, UINTN Offset) {
  UINT16 Value = 0;
  ReaderRead16(Node, Offset, &Value);
  return Value;
}
inline UINT64 Node32(const BOUNDED_READER* Node, UINTN Offset) {
  UINT32 Value = 0;
  ReaderRead32(Node, Offset, &Value);
  return Value;
}
inline UINT64 Node64(const BOUNDED_READER* Node, UINTN Offset) {
  UINT64 Value = 0;
  ReaderRead64(Node, Offset, &Value);
  return Value;
}
inline EFI_GUID NodeGuid(const BOUNDED_READER* Node, UINTN Offset) {
  EFI_GUID Value = {};
  ReaderReadBytes(Node, Offset, &Value, sizeof(Value));
  return Value;
}

// Characters of the 8-bit string at Offset up to its NUL or the node's end, whichever is first:
// the precision that keeps "%.*a" inside the node.
UINTN NodeAsciiLength(const BOUNDED_READER* Node, UINTN Offset);

// The 8-bit string at Offset for "%.*a" with Length as precision; an empty text when Length is 0,
// so that no pointer past the node is handed on.
const CHAR8* NodeAscii(const BOUNDED_READER* Node, UINTN Offset, UINTN Length);

// "%02x" for each of Count bytes from Offset.
VOID AppendHexBytes(TEXT_BUFFER* Buffer, const BOUNDED_READER* Node, UINTN Offset, UINTN Count);

// The 16-byte IPv6 address at Offset in its text form.
VOID AppendIpv6Address(TEXT_BUFFER* Buffer, const BOUNDED_READER* Node, UINTN Offset);

// Appends the UCS-2 text of Count characters at Offset (cut at a NUL), through an aligned copy.
VOID AppendUcs2Field(TEXT_BUFFER* Buffer, const BOUNDED_READER* Node, UINTN Offset, UINTN Count);

// The converter rows of each node type, each ended by a row without converter.
extern const NODE_TO_TEXT_ROW mHardwareAcpiNodes[];
extern const NODE_TO_TEXT_ROW mMessagingNodes[];
extern const NODE_TO_TEXT_ROW mMediaBbsNodes[];
