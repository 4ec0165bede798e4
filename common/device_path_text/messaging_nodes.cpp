// Text forms of messaging (type 3) nodes.
#include "common/device_path_text/node_view.h"

// Turns messaging nodes, from ATA and USB to network and wireless, into text. NodeToText selects a
// row of mMessagingNodes by subtype and has checked its MinLength before the converter runs, so
// fixed fields can be read without tests; optional and variable tails are governed by N->Size.
// Addresses, protocols and SAS topology have helpers that append their part between the
// converter's own pieces. The text often orders fields differently from the node, so the offsets
// in a call need not rise.
typedef const BOUNDED_READER* NODE;

// Defined in hardware_acpi_nodes.cpp. The type byte 3 of these nodes makes it print VenMsg.
VOID VendorToText(TEXT_BUFFER* B, NODE N, BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts);

// Only the value 1 selects Secondary or Slave; other values fall to Primary and Master.
static VOID AtapiToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  AppendText(B, u"Ata(%s,%s,0x%x)", Node8(N, 4) == 1 ? u"Secondary" : u"Primary",
             Node8(N, 5) == 1 ? u"Slave" : u"Master", Node16(N, 6));
}
static VOID ScsiToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  AppendText(B, u"Scsi(0x%x,0x%x)", Node16(N, 4), Node16(N, 6));
}
// Bytes 4 to 7 are reserved, so the 64-bit name and LUN start at 8 and are printed as numbers,
// unlike the byte runs of FibreExToText.
static VOID FibreToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  AppendText(B, u"Fibre(0x%lx,0x%lx)", Node64(N, 8), Node64(N, 16));
}
static VOID I1394ToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  // Sixteen digits with leading zeros and no 0x prefix.
  AppendText(B, u"I1394(%016lx)", Node64(N, 8));
}
static VOID UsbToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  AppendText(B, u"USB(0x%x,0x%x)", Node8(N, 4), Node8(N, 5));
}
static VOID I2oToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  AppendText(B, u"I2O(0x%x)", Node32(N, 4));
}
static VOID InfinibandToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  // The 16-byte port GID is borrowed into an EFI_GUID so that %g can print it.
  const EFI_GUID PortGid = NodeGuid(N, 8);
  AppendText(B, u"Infiniband(0x%x,%g,0x%lx,0x%lx,0x%lx)", Node32(N, 4), &PortGid, Node64(N, 24),
             Node64(N, 32), Node64(N, 40));
}
// The address field always takes 32 bytes, 4 to 35, whatever its used length, so the interface
// type sits at 36. Types 0 and 1 print the first 6 bytes; other types print the whole field.
static VOID MacToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  const UINT64 InterfaceType = Node8(N, 36);
  AppendText(B, u"MAC(");
  AppendHexBytes(B, N, 4, InterfaceType == 0 || InterfaceType == 1 ? 6 : 32);
  AppendText(B, u",0x%x)", InterfaceType);
}

static VOID AppendIpv4Address(TEXT_BUFFER* B, NODE N, UINTN Offset) {
  AppendText(B, u"%d.%d.%d.%d", Node8(N, Offset), Node8(N, Offset + 1), Node8(N, Offset + 2),
             Node8(N, Offset + 3));
}
// 6 and 17 are the IP protocol numbers of TCP and UDP. Another value, such as 1, prints as 0x1.
static VOID AppendProtocol(TEXT_BUFFER* B, UINT64 Protocol) {
  if (Protocol == 6) {
    AppendText(B, u"TCP");
  } else if (Protocol == 17) {
    AppendText(B, u"UDP");
  } else {
    AppendText(B, u"0x%x", Protocol);
  }
}
// The remote address at 8 is printed before the local one at 4. The ports at 12 and 14 are not
// part of the text.
static VOID Ipv4ToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  AppendText(B, u"IPv4(");
  AppendIpv4Address(B, N, 8);
  AppendText(B, u",");
  AppendProtocol(B, Node16(N, 16));
  AppendText(B, u",%s,", Node8(N, 18) != 0 ? u"Static" : u"DHCP");
  AppendIpv4Address(B, N, 4);
  // Gateway and subnet mask, at 19 and 23, are present only in the 27-byte node. A node of another
  // size ends its text after the local address.
  if (N->Size == 27) {
    AppendText(B, u",");
    AppendIpv4Address(B, N, 19);
    AppendText(B, u",");
    AppendIpv4Address(B, N, 23);
  }
  AppendText(B, u")");
}
// Same order as IPv4: remote address at 20 first, local address at 4 later, with the ports at 36
// and 38 left out.
static VOID Ipv6ToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  AppendText(B, u"IPv6(");
  AppendIpv6Address(B, N, 20);
  AppendText(B, u",");
  AppendProtocol(B, Node16(N, 40));
  // 0 and 1 have their own words; every other origin prints as stateful. The chosen string serves
  // as the format itself, so it must contain no percent sign.
  const UINT64 Origin = Node8(N, 42);
  AppendText(B, Origin == 0   ? u",Static,"
                : Origin == 1 ? u",StatelessAutoConfigure,"
                              : u",StatefulAutoConfigure,");
  AppendIpv6Address(B, N, 4);
  // Prefix length and gateway are printed only when the node is exactly 44 + 16 = 60 bytes long.
  if (N->Size == 60) {
    AppendText(B, u",0x%x,", Node8(N, 43));
    AppendIpv6Address(B, N, 44);
  }
  AppendText(B, u")");
}
// Zero means the default for baud rate and data bits. 115200 baud, 8 data bits, parity 1 and stop
// bits 1 give Uart(115200,8,N,1).
static VOID UartToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  const UINT64 BaudRate = Node64(N, 8);
  if (BaudRate == 0) {
    AppendText(B, u"Uart(DEFAULT,");
  } else {
    AppendText(B, u"Uart(%ld,", BaudRate);
  }
  const UINT64 DataBits = Node8(N, 16);
  if (DataBits == 0) {
    AppendText(B, u"DEFAULT,");
  } else {
    AppendText(B, u"%d,", DataBits);
  }
  static const CHAR16 Parity[] = u"DNEOMS";
  const UINT64 ParityType = Node8(N, 17);
  // The letter's position is the parity value, and a value of 6 or more prints x. The cast widens
  // the character to the 64 bits that the format engine takes for each argument.
  AppendText(B, u"%c,", static_cast<UINT64>(ParityType < 6 ? Parity[ParityType] : u'x'));
  // Each entry carries the closing parenthesis, as does the fallback, so nothing is appended
  // afterwards.
  static const CHAR16* const StopBits[] = {u"D)", u"1)", u"1.5)", u"2)"};
  const UINT64 Stop = Node8(N, 18);
  AppendText(B, Stop < 4 ? StopBits[Stop] : u"x)");
}
// Tries the class names first, then the class 254 names, then the numeric form. A name replaces
// the numbers it implies: class 8 with subclass 6 and protocol 0x50 prints UsbMassStorage with
// vendor, product, 0x6 and 0x50.
static VOID UsbClassToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  const UINT64 Vendor = Node16(N, 4);
  const UINT64 Product = Node16(N, 6);
  const UINT64 Class = Node8(N, 8);
  const UINT64 SubClass = Node8(N, 9);
  const UINT64 Protocol = Node8(N, 10);
  static const struct {
    UINT8 Class;
    const CHAR16* Name;
  } Classes[] = {{1, u"UsbAudio"},  {2, u"UsbCDCControl"},   {3, u"UsbHID"},
                 {6, u"UsbImage"},  {7, u"UsbPrinter"},      {8, u"UsbMassStorage"},
                 {9, u"UsbHub"},    {10, u"UsbCDCData"},     {11, u"UsbSmartCard"},
                 {14, u"UsbVideo"}, {220, u"UsbDiagnostic"}, {224, u"UsbWireless"}};
  for (const auto& Row : Classes) {
    if (Row.Class == Class) {
      AppendText(B, u"%s(0x%x,0x%x,0x%x,0x%x)", Row.Name, Vendor, Product, SubClass, Protocol);
      return;
    }
  }
  static const CHAR16* const Application[] = {u"UsbDeviceFirmwareUpdate(0x%x,0x%x,0x%x)",
                                              u"UsbIrdaBridge(0x%x,0x%x,0x%x)",
                                              u"UsbTestAndMeasurement(0x%x,0x%x,0x%x)"};
  // For class 254 the subclass picks the name, so both are left out of the arguments. The range
  // test keeps SubClass - 1 within the three entries.
  if (Class == 254 && SubClass >= 1 && SubClass <= 3) {
    AppendText(B, Application[SubClass - 1], Vendor, Product, Protocol);
    return;
  }
  AppendText(B, u"UsbClass(0x%x,0x%x,0x%x,0x%x,0x%x)", Vendor, Product, Class, SubClass, Protocol);
}
static VOID UsbWwidToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  // The interface number is stored first, at 4, but printed third.
  AppendText(B, u"UsbWwid(0x%x,0x%x,0x%x,\"", Node16(N, 6), Node16(N, 8), Node16(N, 4));
  // The serial number fills the rest of the node; at the minimum Size of 10 the count is 0 and the
  // quotes stay empty.
  AppendUcs2Field(B, N, 10, (N->Size - 10) / 2);
  AppendText(B, u"\")");
}
static VOID UnitToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  AppendText(B, u"Unit(0x%x)", Node8(N, 4));
}
static VOID SataToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  AppendText(B, u"Sata(0x%x,0x%x,0x%x)", Node16(N, 4), Node16(N, 6), Node16(N, 8));
}
static VOID IscsiToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  // The target name runs from 18 to its NUL or the node's end and is printed first, followed by
  // the portal group at 16.
  const UINTN NameLength = NodeAsciiLength(N, 18);
  AppendText(B, u"iSCSI(%.*a,0x%x,0x", UINT64{NameLength}, NodeAscii(N, 18, NameLength),
             Node16(N, 16));
  // The LUN is printed as eight bytes in stored order, not as a little-endian number.
  AppendHexBytes(B, N, 8, 8);
  // Bit 1 selects the header digest and bit 3 the data digest. Bit 11 means no authentication and
  // is tested first, so bit 12 counts only when it is clear. Options of 0x1002 give
  // CRC32C,None,CHAP_UNI.
  const UINT64 Options = Node16(N, 6);
  AppendText(B, u",%s,", (Options & 0x2) != 0 ? u"CRC32C" : u"None");
  AppendText(B, u"%s,", (Options & 0x8) != 0 ? u"CRC32C" : u"None");
  AppendText(B, u"%s,",
             (Options & 0x800) != 0    ? u"None"
             : (Options & 0x1000) != 0 ? u"CHAP_UNI"
                                       : u"CHAP_BI");
  AppendText(B, u"%s)", Node16(N, 4) == 0 ? u"TCP" : u"reserved");
}
static VOID VlanToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  AppendText(B, u"Vlan(%d)", Node16(N, 4));
}
// Name and LUN are byte arrays here, so they are printed in stored order.
static VOID FibreExToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  AppendText(B, u"FibreEx(0x");
  AppendHexBytes(B, N, 8, 8);
  AppendText(B, u",0x");
  AppendHexBytes(B, N, 16, 8);
  AppendText(B, u")");
}
// The low four bits tell how much of the word is meaningful: 0 nothing, 1 the flag bits, 2 the
// flags and a bay number. Larger kinds, or bit 7 set, print the raw word. 0x0312 is kind 2 with
// the SATA bit and bay byte 3, giving SATA,Internal,Direct,0x4.
static VOID AppendSasTopology(TEXT_BUFFER* B, UINT64 Topology) {
  const UINT64 Kind = Topology & 0xF;
  if (Kind == 0 && (Topology & 0x80) == 0) {
    AppendText(B, u"NoTopology,0,0,0");
    return;
  }
  if (Kind > 2 || (Topology & 0x80) != 0) {
    AppendText(B, u"0x%x,0,0,0", Topology);
    return;
  }
  AppendText(B, u"%s,%s,%s,", (Topology & 0x10) != 0 ? u"SATA" : u"SAS",
             (Topology & 0x20) != 0 ? u"External" : u"Internal",
             (Topology & 0x40) != 0 ? u"Expanded" : u"Direct");
  if (Kind == 1) {
    AppendText(B, u"0");
  } else {
    // The bay is stored counting from 0 and printed counting from 1; the 64-bit sum lets 0xFF
    // become 0x100.
    AppendText(B, u"0x%x", ((Topology >> 8) & 0xFF) + 1);
  }
}
static VOID SasExToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  AppendText(B, u"SasEx(0x");
  AppendHexBytes(B, N, 4, 8);
  AppendText(B, u",0x");
  AppendHexBytes(B, N, 12, 8);
  // The relative target port at 22 comes before the topology at 20 in the text.
  AppendText(B, u",0x%x,", Node16(N, 22));
  AppendSasTopology(B, Node16(N, 20));
  AppendText(B, u")");
}
static VOID NvmeToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  // The 8-byte identifier is printed from its last byte, 15, down to its first, 8.
  AppendText(B, u"NVMe(0x%x,%02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x)", Node32(N, 4), Node8(N, 15),
             Node8(N, 14), Node8(N, 13), Node8(N, 12), Node8(N, 11), Node8(N, 10), Node8(N, 9),
             Node8(N, 8));
}
static VOID UriToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  // The row guarantees just the header, so a node without data gives Uri().
  const UINTN Length = NodeAsciiLength(N, 4);
  AppendText(B, u"Uri(%.*a)", UINT64{Length}, NodeAscii(N, 4, Length));
}
static VOID UfsToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  AppendText(B, u"UFS(0x%x,0x%x)", Node8(N, 4), Node8(N, 5));
}
static VOID SdToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  AppendText(B, u"SD(0x%x)", Node8(N, 4));
}
static VOID BluetoothToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  AppendText(B, u"Bluetooth(");
  AppendHexBytes(B, N, 4, 6);
  AppendText(B, u")");
}
static VOID WifiToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  BOUNDED_READER Ssid;
  // An SSID may fill its 32 bytes without a NUL. The slice makes the search for the end stop at
  // the field's edge even when the node is longer.
  ReaderSlice(N, 4, 32, &Ssid);
  const UINTN Length = NodeAsciiLength(&Ssid, 0);
  AppendText(B, u"Wi-Fi(%.*a)", UINT64{Length}, NodeAscii(&Ssid, 0, Length));
}
static VOID EmmcToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  AppendText(B, u"eMMC(0x%x)", Node8(N, 4));
}
static VOID BluetoothLeToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  AppendText(B, u"BluetoothLE(");
  AppendHexBytes(B, N, 4, 6);
  AppendText(B, u",0x%02x)", Node8(N, 10));
}
static VOID DnsToText(TEXT_BUFFER* B, NODE N, BOOLEAN, BOOLEAN) {
  const BOOLEAN Ipv6 = Node8(N, 4) != 0;
  AppendText(B, u"Dns(");
  // After the header and the flag byte at 4, each address takes 16 bytes. A Size of 37 holds two;
  // a partial last entry is dropped, and a Size of 5 gives Dns().
  const UINTN Count = (N->Size - 5) / 16;
  for (UINTN Index = 0; Index < Count; Index++) {
    const UINTN Offset = 5 + 16 * Index;
    if (Index != 0) {
      AppendText(B, u",");
    }
    if (Ipv6) {
      AppendIpv6Address(B, N, Offset);
    } else {
      // An IPv4 address uses the first four bytes of its 16-byte slot.
      AppendText(B, u"%d.%d.%d.%d", Node8(N, Offset), Node8(N, Offset + 1), Node8(N, Offset + 2),
                 Node8(N, Offset + 3));
    }
  }
  AppendText(B, u")");
}

// For nodes with a variable tail MinLength covers just the fixed part: 18 for iSCSI, whose name
// starts there. Subtypes without a row, such as 7 and 8, get the generic form.
const NODE_TO_TEXT_ROW mMessagingNodes[] = {
    {3, 1, 8, AtapiToText},         {3, 2, 8, ScsiToText},      {3, 3, 24, FibreToText},
    {3, 4, 16, I1394ToText},        {3, 5, 6, UsbToText},       {3, 6, 8, I2oToText},
    {3, 9, 48, InfinibandToText},   {3, 10, 20, VendorToText},  {3, 11, 37, MacToText},
    {3, 12, 19, Ipv4ToText},        {3, 13, 43, Ipv6ToText},    {3, 14, 19, UartToText},
    {3, 15, 11, UsbClassToText},    {3, 16, 10, UsbWwidToText}, {3, 17, 5, UnitToText},
    {3, 18, 10, SataToText},        {3, 19, 18, IscsiToText},   {3, 20, 6, VlanToText},
    {3, 21, 24, FibreExToText},     {3, 22, 24, SasExToText},   {3, 23, 16, NvmeToText},
    {3, 24, 4, UriToText},          {3, 25, 6, UfsToText},      {3, 26, 5, SdToText},
    {3, 27, 10, BluetoothToText},   {3, 28, 36, WifiToText},    {3, 29, 5, EmmcToText},
    {3, 30, 11, BluetoothLeToText}, {3, 31, 5, DnsToText},      {0, 0, 0, nullptr},
};
