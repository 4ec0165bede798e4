// NodeToText: finds the node's converter by type and subtype; the generic form for the rest.
#include "common/device_path_text/node_view.h"

// Chooses how a node is printed. NodeToText sizes the node from its own Length, searches the
// converter tables by type and subtype, and calls the converter found. Nodes without a row, or
// shorter than their row demands, go to GenericNodeToText, which takes a name from this table or
// prints the type number.
static const struct {
  UINT8 Type;
  const CHAR16* Name;
} mNodeTypeNames[] = {
    {1, u"HardwarePath"}, {2, u"AcpiPath"}, {3, u"Msg"}, {4, u"MediaPath"}, {5, u"BbsPath"},
};

// The tables share no node type, so their order does not affect the result.
static const NODE_TO_TEXT_ROW* const mNodeToTextTable[] = {mHardwareAcpiNodes, mMessagingNodes,
                                                           mMediaBbsNodes};

// "Name(SubType" or "Path(Type,SubType", the data bytes after a ",", then ")".
static VOID GenericNodeToText(TEXT_BUFFER* Buffer, const BOUNDED_READER* Node) {
  const UINT64 Type = Node8(Node, 0);
  const UINT64 SubType = Node8(Node, 1);
  const CHAR16* Name = nullptr;
  for (const auto& Row : mNodeTypeNames) {
    if (Row.Type == Type) {
      Name = Row.Name;
    }
  }
  if (Name != nullptr) {
    AppendText(Buffer, u"%s(%d", Name, SubType);
  } else {
    AppendText(Buffer, u"Path(%d,%d", Type, SubType);
  }
  // A type 3, subtype 7 node with data bytes 1 and 2 gives Msg(7,0102); a bare header gives
  // Msg(7).
  if (Node->Size > sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    AppendText(Buffer, u",");
    AppendHexBytes(Buffer, Node, sizeof(EFI_DEVICE_PATH_PROTOCOL),
                   Node->Size - sizeof(EFI_DEVICE_PATH_PROTOCOL));
  }
  AppendText(Buffer, u")");
}

VOID NodeToText(TEXT_BUFFER* Buffer, const EFI_DEVICE_PATH_PROTOCOL* Node, BOOLEAN DisplayOnly,
                BOOLEAN AllowShortcuts) {
  if (Node == nullptr) {
    return;
  }
  // Length lies inside the header, so the header is read through its own reader before the node's
  // full extent is known.
  const BOUNDED_READER Header = MakeReader(Node, sizeof(EFI_DEVICE_PATH_PROTOCOL));
  const UINT64 Length = Node16(&Header, 2);
  // A Length below the header describes no node beyond its header.
  const BOUNDED_READER Bytes = MakeReader(
      Node, Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) ? sizeof(EFI_DEVICE_PATH_PROTOCOL) : Length);
  const UINT64 Type = Node8(&Bytes, 0);
  const UINT64 SubType = Node8(&Bytes, 1);
  for (const NODE_TO_TEXT_ROW* Rows : mNodeToTextTable) {
    for (const NODE_TO_TEXT_ROW* Row = Rows; Row->Converter != nullptr; Row++) {
      if (Row->Type == Type && Row->SubType == SubType) {
        // Converters subtract fixed sizes from the node's Size; this test keeps those subtractions
        // from wrapping.
        if (Length >= Row->MinLength) {
          Row->Converter(Buffer, &Bytes, DisplayOnly, AllowShortcuts);
        } else {
          GenericNodeToText(Buffer, &Bytes);
        }
        return;
      }
    }
  }
  GenericNodeToText(Buffer, &Bytes);
}
