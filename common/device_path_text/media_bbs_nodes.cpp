// Text forms of media (type 4) and legacy BIOS boot (BBS, type 5) nodes, and the
// end-of-instance node.
#include "common/base/memory.h"
#include "common/device_path_text/node_view.h"

// Turns media and BIOS boot nodes, and the end-of-instance node, into text. NodeToText reaches the
// converters through mMediaBbsNodes after checking each row's MinLength, which is what lets them
// read fixed offsets and subtract header sizes from N->Size. Nodes that carry only a GUID share
// one helper, and the vendor row borrows the converter defined with the hardware nodes. Output
// goes to B piece by piece, so a converter's calls must stay in text order.
typedef const BOUNDED_READER* NODE;

// Defined in hardware_acpi_nodes.cpp; the signature must match that definition for the link to
// succeed. A type byte of 4 makes it print VenMedia.
VOID VendorToText(TEXT_BUFFER* B, NODE N, BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts);

// The standard UEFI RAM disk types.
static constexpr EFI_GUID EFI_VIRTUAL_DISK_GUID = {
    0x77AB535A, 0x45FC, 0x624B, {0x55, 0x60, 0xF7, 0xB2, 0x81, 0xD1, 0xF9, 0x6E}};
static constexpr EFI_GUID EFI_VIRTUAL_CD_GUID = {
    0x3D5ABD30, 0x4175, 0x87CE, {0x6D, 0x64, 0xD2, 0xAD, 0xE5, 0x23, 0xC4, 0xBB}};
static constexpr EFI_GUID EFI_PERSISTENT_VIRTUAL_DISK_GUID = {
    0x5CEA02C9, 0x4D07, 0x69D3, {0x26, 0x9F, 0x44, 0x96, 0xFB, 0xE0, 0x96, 0xF9}};
static constexpr EFI_GUID EFI_PERSISTENT_VIRTUAL_CD_GUID = {
    0x08018188, 0x42CD, 0xBB48, {0x10, 0x0F, 0x53, 0x87, 0xD5, 0x3D, 0xED, 0x3D}};

// The signature type at 41 decides how the 16 bytes at 24 are read: 1 takes a 32-bit MBR
// signature, 2 a whole GUID, and another value prints its number and a 0. Each branch ends with a
// comma for the shared start and size. Partition 1 with MBR signature 0x12345678, start 0x800 and
// size 0x1000 gives HD(1,MBR,0x12345678,0x800,0x1000).
static VOID HardDriveToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  const UINT64 Partition = Node32(N, 4);
  const UINT64 SignatureType = Node8(N, 41);
  if (SignatureType == 1) {
    AppendText(B, u"HD(%d,%s,0x%08x,", Partition, u"MBR", Node32(N, 24));
  } else if (SignatureType == 2) {
    const EFI_GUID Signature = NodeGuid(N, 24);
    AppendText(B, u"HD(%d,%s,%g,", Partition, u"GPT", &Signature);
  } else {
    AppendText(B, u"HD(%d,%d,0,", Partition, SignatureType);
  }
  AppendText(B, u"0x%lx,0x%lx)", Node64(N, 8), Node64(N, 16));
}
static VOID CdromToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  AppendText(B, u"CDROM(0x%x,0x%lx,0x%lx)", Node32(N, 4), Node64(N, 8), Node64(N, 16));
}
static VOID FilePathToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  // A Size of 10 holds three characters; an odd last byte is dropped, and a bare header gives no
  // text.
  AppendUcs2Field(B, N, 4, (N->Size - 4) / 2);
}
// Format must hold exactly one %g, since the GUID's address is the only argument.
static VOID GuidFormToText(TEXT_BUFFER* B, NODE N, const CHAR16* Format) {
  const EFI_GUID Guid = NodeGuid(N, 4);
  AppendText(B, Format, &Guid);
}
static VOID MediaProtocolToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  GuidFormToText(B, N, u"Media(%g)");
}
static VOID FvFileToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  GuidFormToText(B, N, u"FvFile(%g)");
}
static VOID FvToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  GuidFormToText(B, N, u"Fv(%g)");
}
static VOID RelativeOffsetToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  // Bytes 4 to 7 are reserved, so the two offsets start at 8.
  AppendText(B, u"Offset(0x%lx,0x%lx)", Node64(N, 8), Node64(N, 16));
}
// The fields are packed: 64-bit values at 4 and 12, the GUID at 20, the instance at 36. A known
// GUID is replaced by its name; an unknown one is printed last.
static VOID RamDiskToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  const UINT64 Start = Node64(N, 4);
  const UINT64 End = Node64(N, 12);
  const EFI_GUID Type = NodeGuid(N, 20);
  const UINT64 Instance = Node16(N, 36);
  static const struct {
    const EFI_GUID* Type;
    const CHAR16* Format;
  } Known[] = {
      {&EFI_VIRTUAL_DISK_GUID, u"VirtualDisk(0x%lx,0x%lx,%d)"},
      {&EFI_VIRTUAL_CD_GUID, u"VirtualCD(0x%lx,0x%lx,%d)"},
      {&EFI_PERSISTENT_VIRTUAL_DISK_GUID, u"PersistentVirtualDisk(0x%lx,0x%lx,%d)"},
      {&EFI_PERSISTENT_VIRTUAL_CD_GUID, u"PersistentVirtualCD(0x%lx,0x%lx,%d)"},
  };
  for (const auto& Row : Known) {
    if (CompareGuid(Row.Type, &Type)) {
      AppendText(B, Row.Format, Start, End, Instance);
      return;
    }
  }
  AppendText(B, u"RamDisk(0x%lx,0x%lx,%d,%g)", Start, End, Instance, &Type);
}
static VOID BbsToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  static const CHAR16* const Types[] = {u"Floppy", u"HD", u"CDROM", u"PCMCIA", u"USB", u"Network"};
  const UINT64 DeviceType = Node16(N, 4);
  const UINTN DescriptionLength = NodeAsciiLength(N, 8);
  const CHAR8* Description = NodeAscii(N, 8, DescriptionLength);
  // Types starts at device type 1, so 6 selects index 5, Network. A number outside 1 to 6 is
  // printed in hexadecimal instead of indexing the array.
  if (DeviceType >= 1 && DeviceType <= 6) {
    AppendText(B, u"BBS(%s,%.*a", Types[DeviceType - 1], UINT64{DescriptionLength}, Description);
  } else {
    AppendText(B, u"BBS(0x%x,%.*a", DeviceType, UINT64{DescriptionLength}, Description);
  }
  // The status flags at 6 precede the description in the node but follow it in the text.
  AppendText(B, u",0x%x)", Node16(N, 6));
}
// The comma separates the instances of a multi-instance path.
static VOID EndInstanceToText(TEXT_BUFFER* B, NODE, BOOLEAN, BOOLEAN) {
  AppendText(B, u",");
}

// Only subtype 1 of type 0x7F has a row. The end-of-path node (0x7F, 0xFF) would come out as
// Path(127,255), so a walk over a path has to stop before it.
const NODE_TO_TEXT_ROW mMediaBbsNodes[] = {
    {4, 1, 42, HardDriveToText}, {4, 2, 24, CdromToText},          {4, 3, 20, VendorToText},
    {4, 4, 4, FilePathToText},   {4, 5, 20, MediaProtocolToText},  {4, 6, 20, FvFileToText},
    {4, 7, 20, FvToText},        {4, 8, 24, RelativeOffsetToText}, {4, 9, 38, RamDiskToText},
    {5, 1, 8, BbsToText},        {0x7F, 1, 4, EndInstanceToText},  {0, 0, 0, nullptr},
};
