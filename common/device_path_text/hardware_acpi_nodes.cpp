// Text forms of hardware (type 1) and ACPI (type 2) nodes, and the vendor form that the
// hardware, messaging and media vendor nodes share.
#include "common/device_path_text/node_view.h"
#include "common/format/format.h"

// Turns the bytes of hardware and ACPI nodes into text such as Pci(0x2,0x1) or PciRoot(0x0).
// NodeToText picks a row of mHardwareAcpiNodes by type and subtype and calls its converter only
// when the node holds the row's MinLength, so converters read fixed offsets unchecked. Offsets
// count from the node's start, where the 4-byte header sits, so data begins at 4. Both BOOLEAN
// options are ignored here.
typedef const BOUNDED_READER* NODE;

// Byte 5 is printed before byte 4: the text names the device first, the node stores the function
// first.
static VOID PciToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  AppendText(B, u"Pci(0x%x,0x%x)", Node8(N, 5), Node8(N, 4));
}
static VOID PcCardToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  AppendText(B, u"PcCard(0x%x)", Node8(N, 4));
}
static VOID MemoryMappedToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  AppendText(B, u"MemoryMapped(0x%x,0x%lx,0x%lx)", Node32(N, 4), Node64(N, 8), Node64(N, 16));
}
static VOID ControllerToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  AppendText(B, u"Ctrl(0x%x)", Node32(N, 4));
}
// The 64-bit field follows the single byte at 4 without padding, hence offset 5 and a MinLength of
// 5 + 8 = 13.
static VOID BmcToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  AppendText(B, u"BMC(0x%x,0x%lx)", Node8(N, 4), Node64(N, 5));
}

// Hardware, messaging and media vendor nodes: the GUID, then any vendor bytes.
VOID VendorToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  const UINT64 Type = Node8(N, 0);
  const CHAR16* Kind = Type == 1 ? u"Hw" : Type == 3 ? u"Msg" : u"Media";
  const EFI_GUID Guid = NodeGuid(N, 4);
  AppendText(B, u"Ven%s(%g", Kind, &Guid);
  // 20 is the header plus the GUID. The rows' MinLength of 20 keeps Size - 20 from wrapping; a
  // Size of 23 appends three bytes as six digits.
  if (N->Size != 20) {
    AppendText(B, u",");
    AppendHexBytes(B, N, 20, N->Size - 20);
  }
  AppendText(B, u")");
}

// P, N, P are letters 16, 14, 16 in five bits each: 0x4000 + 0x1C0 + 0x10 = 0x41D0.
inline constexpr UINT32 PNP_EISA_ID = 0x41D0; // the compressed "PNP" prefix

// A Hid of 0x0A0341D0 has the PNP prefix in its low half and Id 0x0A03 above it, so it prints as
// PciRoot with the Uid. An Id without a row keeps its number in the PNP form; another prefix
// prints the whole Hid.
static VOID AcpiToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  const UINT64 Hid = Node32(N, 4);
  const UINT64 Uid = Node32(N, 8);
  if ((Hid & 0xFFFF) != PNP_EISA_ID) {
    AppendText(B, u"Acpi(0x%08x,0x%x)", Hid, Uid);
    return;
  }
  const UINT64 Id = Hid >> 16;
  static const struct {
    UINT16 Id;
    const CHAR16* Format;
  } Known[] = {
      {0x0A03, u"PciRoot(0x%x)"},  {0x0A08, u"PcieRoot(0x%x)"}, {0x0604, u"Floppy(0x%x)"},
      {0x0301, u"Keyboard(0x%x)"}, {0x0501, u"Serial(0x%x)"},   {0x0401, u"ParallelPort(0x%x)"},
  };
  for (const auto& Row : Known) {
    if (Row.Id == Id) {
      AppendText(B, Row.Format, Uid);
      return;
    }
  }
  AppendText(B, u"Acpi(PNP%04x,0x%x)", Id, Uid);
}

// A compressed EISA ID as three letters (bits 10-14, 5-9, 0-4, each + 0x40) and the four
// hexadecimal digits of its upper 16 bits.
static VOID EisaIdText(CHAR16 (&Text)[8], UINT64 Id) {
  // Three letters, four digits and the NUL fill the eight characters exactly. 0x0A0341D0 gives
  // PNP0A03, and 0 gives @@@0000.
  FormatUcs2FromAscii(Text, sizeof(Text), "%c%c%c%04X", ((Id >> 10) & 0x1F) + 0x40,
                      ((Id >> 5) & 0x1F) + 0x40, (Id & 0x1F) + 0x40, (Id >> 16) & 0xFFFF);
}

static VOID AcpiExpandedToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  const UINT64 Hid = Node32(N, 4);
  const UINT64 Uid = Node32(N, 8);
  const UINT64 Cid = Node32(N, 12);
  // The three strings follow one another, each ended by its NUL, all inside the node.
  const UINTN HidStrOffset = 16;
  // Only 16 bytes are guaranteed, so a string may be absent; its length is then 0 and NodeAscii
  // supplies an empty text.
  const UINTN HidStrLength = NodeAsciiLength(N, HidStrOffset);
  const UINTN UidStrOffset = HidStrOffset + HidStrLength + 1;
  const UINTN UidStrLength = NodeAsciiLength(N, UidStrOffset);
  const UINTN CidStrOffset = UidStrOffset + UidStrLength + 1;
  const UINTN CidStrLength = NodeAsciiLength(N, CidStrOffset);
  const CHAR8* HidStr = NodeAscii(N, HidStrOffset, HidStrLength);
  const CHAR8* UidStr = NodeAscii(N, UidStrOffset, UidStrLength);
  const CHAR8* CidStr = NodeAscii(N, CidStrOffset, CidStrLength);
  CHAR16 HidText[8] = {};
  CHAR16 CidText[8] = {};
  EisaIdText(HidText, Hid);
  EisaIdText(CidText, Cid);
  // With the UID string alone present, the shorter AcpiExp form is used, which leaves out the
  // numeric Uid.
  if (HidStrLength == 0 && CidStrLength == 0 && UidStrLength != 0) {
    if (Cid == 0) {
      AppendText(B, u"AcpiExp(%s,0,%.*a)", HidText, UINT64{UidStrLength}, UidStr);
    } else {
      AppendText(B, u"AcpiExp(%s,%s,%.*a)", HidText, CidText, UINT64{UidStrLength}, UidStr);
    }
    return;
  }
  // The node stores the strings as HID, UID, CID, but the text puts CID before UID.
  AppendText(B, u"AcpiEx(%s,%s,0x%x,%.*a,%.*a,%.*a)", HidText, CidText, Uid, UINT64{HidStrLength},
             HidStr, UINT64{CidStrLength}, CidStr, UINT64{UidStrLength}, UidStr);
}

static VOID AcpiAdrToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  AppendText(B, u"AcpiAdr(0x%x", Node32(N, 4));
  // Further 32-bit values follow the first. A Size of 18 prints those at 8 and 12 and drops the
  // last two bytes.
  for (UINTN Offset = 8; Offset + 4 <= N->Size; Offset += 4) {
    AppendText(B, u",0x%x", Node32(N, Offset));
  }
  AppendText(B, u")");
}

// The extern declaration in node_view.h gives this const table external linkage; NodeToText needs
// the closing row to stop its search.
const NODE_TO_TEXT_ROW mHardwareAcpiNodes[] = {
    {1, 1, 6, PciToText},     {1, 2, 5, PcCardToText},        {1, 3, 24, MemoryMappedToText},
    {1, 4, 20, VendorToText}, {1, 5, 8, ControllerToText},    {1, 6, 13, BmcToText},
    {2, 1, 12, AcpiToText},   {2, 2, 16, AcpiExpandedToText}, {2, 3, 8, AcpiAdrToText},
    {0, 0, 0, nullptr},
};
