// Device-path node text: one table of nodes in every form, the generic forms and bad lengths,
// with the texts the node forms prescribe; and the growth of the text buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/device_path_text/device_path_text.h"
#include "tests/unit/helpers/fake_firmware.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian field builder for a node's data (the bytes after the 4-byte header).
struct Data {
  // Bytes are appended in call order with no padding, so the chain of calls must follow the packed
  // layout of the node.
  Bytes B;
  // The fixed-width writers take a 64-bit value and keep its low bytes. Each returns the same
  // object, so a whole node can be written as one chained expression on a temporary; Node copies
  // the bytes before that temporary ends.
  Data& U8(uint64_t V) { return Put(V, 1); }
  Data& U16(uint64_t V) { return Put(V, 2); }
  Data& U32(uint64_t V) { return Put(V, 4); }
  Data& U64(uint64_t V) { return Put(V, 8); }
  // Copies bytes unchanged, for fields whose stored order is already the wanted one, such as
  // GUIDs, network addresses and MAC addresses.
  Data& Raw(const Bytes& More) {
    B.insert(B.end(), More.begin(), More.end());
    return *this;
  }
  Data& Zeros(size_t Count) { return Raw(Bytes(Count, 0)); }
  // Without the terminator the string runs up to the end of the node, which tests that a converter
  // stops at the node's length and does not search for a zero beyond it.
  Data& Text(const std::string& S, bool Nul = true) {
    B.insert(B.end(), S.begin(), S.end());
    if (Nul) {
      B.push_back(0);
    }
    return *this;
  }
  // Always adds the terminating zero. A case that needs an unterminated UTF-16 string writes its
  // characters with U16 instead.
  Data& Text16(const std::u16string& S) {
    for (char16_t C : S) {
      U16(C);
    }
    return U16(0);
  }
  // Writes the lowest byte first: U16(0x8086) appends 0x86 and then 0x80. Size must not exceed 8,
  // because a 64-bit value cannot be shifted by 64 or more.
  Data& Put(uint64_t V, int Size) {
    for (int I = 0; I < Size; I++) {
      B.push_back(static_cast<uint8_t>(V >> (8 * I)));
    }
    return *this;
  }
};

// 12345678-9ABC-DEF0-0123-456789ABCDEF in its stored byte order.
const Bytes kGuid = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE,
                     0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
// The first three groups are stored as little-endian numbers, so their bytes appear reversed in
// the text. The last eight bytes are printed in stored order.
const std::u16string kGuidText = u"12345678-9ABC-DEF0-0123-456789ABCDEF";
// The UEFI virtual-disk RAM disk type, 77AB535A-45FC-624B-5560-F7B281D1F96E.
const Bytes kVirtualDisk = {0x5A, 0x53, 0xAB, 0x77, 0xFC, 0x45, 0x4B, 0x62,
                            0x55, 0x60, 0xF7, 0xB2, 0x81, 0xD1, 0xF9, 0x6E};

// Builds a complete node: type, subtype, a 16-bit little-endian length that includes the 4-byte
// header, then the data. LengthDelta falsifies the length field alone and leaves the bytes as they
// are. Two data bytes give a length of 6, and a delta of -6 turns that into a stored 0.
Bytes Node(uint8_t Type, uint8_t SubType, const Data& D, int LengthDelta = 0) {
  Bytes N = {Type, SubType, 0, 0};
  N.insert(N.end(), D.B.begin(), D.B.end());
  uint16_t Length = static_cast<uint16_t>(static_cast<int>(N.size()) + LengthDelta);
  N[2] = static_cast<uint8_t>(Length);
  N[3] = static_cast<uint8_t>(Length >> 8);
  return N;
}

// Places the given bytes at the end of a 16-byte address and leaves the rest zero, so a single
// 0x01 gives the address ending in 1. Callers then fill in the leading bytes. Tail may hold at
// most 16 bytes, since the start index is unsigned and would wrap.
Bytes Ipv6(std::initializer_list<uint8_t> Tail) {
  Bytes A(16, 0);
  size_t I = 16 - Tail.size();
  for (uint8_t V : Tail) {
    A[I++] = V;
  }
  return A;
}

// Converts one node into an empty buffer. The fresh fake firmware starts with an empty pool, so
// whatever is left there at the end comes from this one conversion.
std::u16string TextOf(const Bytes& N) {
  fake::Firmware Fw;
  TEXT_BUFFER Text = {};
  NodeToText(&Text, reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(N.data()), FALSE, FALSE);
  // A missing text becomes a marker that no case expects, so it shows up as a readable mismatch
  // instead of a null dereference.
  std::u16string Result = Text.Text != nullptr ? std::u16string(Text.Text) : u"<none>";
  // Count is the number of characters without the terminating zero.
  EXPECT_EQ(Text.Count, Result.size());
  // The finished text belongs to the caller. It has to be released before the pool check, or it
  // would be reported as a leak of the converter.
  if (Text.Text != nullptr) {
    Fw.BootServices.FreePool(Text.Text);
  }
  EXPECT_TRUE(Fw.Pool.empty()) << "converters free what they borrow";
  return Result;
}

struct NodeCase {
  const char* Name;
  Bytes Node;
  std::u16string Text;
};

// Builds the table, node bytes beside expected text. Several texts do not follow the stored order:
// Pci stores function 3 before device 0x1F but prints the device first, and IPv4 stores the local
// address first but prints the remote one first. Other cases pin down how numbers become words:
// UART parity 1 prints N while the unknown value 9 prints x, and stop-bits value 2 prints 1.5.
std::vector<NodeCase> Cases() {
  Bytes Mac6 = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
  // This becomes FE80::1, a link-local address. The expected texts write each address in full,
  // with four digits per group and no shortening of zeros.
  Bytes FeOne = Ipv6({0x01});
  FeOne[0] = 0xFE;
  FeOne[1] = 0x80;
  // This becomes 2001:DB8::2, from the prefix reserved for documentation.
  Bytes Remote = Ipv6({0x02});
  Remote[0] = 0x20;
  Remote[1] = 0x01;
  Remote[2] = 0x0D;
  Remote[3] = 0xB8;
  Bytes Gateway = Ipv6({0xFF});
  Gateway[0] = 0xFE;
  Gateway[1] = 0x80;
  // The name field is 32 bytes long and padded with zeros; the expected text ends at the first
  // zero.
  Bytes Ssid(32, 0);
  Ssid[0] = 'h', Ssid[1] = 'o', Ssid[2] = 'm', Ssid[3] = 'e';
  // The interface type decides how many address bytes are printed. Type 1 in the Mac6 case shows
  // six, while type 6 here shows the whole 32-byte field, so the padding appears as 26 pairs of
  // zeros.
  std::u16string Mac32 = u"MAC(";
  for (int I = 0; I < 32; I++) {
    Mac32 += I < 6 ? std::u16string(u"01") : std::u16string(u"00");
  }
  Mac32 += u",0x6)";
  // In ACPI identifiers a low half of 0x41D0 means PNP and the high half is the product:
  // 0x0A0341D0 reads PNP0A03. 0x12345678 has another low half and is printed as a plain number.
  // For SasEx, 0x0312 has low digit 2, so the drive-bay byte counts: bit 4 gives SATA, clear bits
  // 5 and 6 give Internal and Direct, and the high byte 3 prints as 0x4, one more than stored. In
  // 0x0061 the low digit is 1, so that last field is 0. The low digit 3 of 0x0083 has no meaning
  // assigned, so the value is printed raw.
  return {
      // Hardware.
      {"Pci", Node(1, 1, Data().U8(3).U8(0x1F)), u"Pci(0x1F,0x3)"},
      {"PcCard", Node(1, 2, Data().U8(2)), u"PcCard(0x2)"},
      {"MemoryMapped", Node(1, 3, Data().U32(11).U64(0x1000).U64(0x1FFF)),
       u"MemoryMapped(0xB,0x1000,0x1FFF)"},
      {"VendorHwGuidOnly", Node(1, 4, Data().Raw(kGuid)), u"VenHw(" + kGuidText + u")"},
      {"Controller", Node(1, 5, Data().U32(2)), u"Ctrl(0x2)"},
      {"Bmc", Node(1, 6, Data().U8(1).U64(0xCA2)), u"BMC(0x1,0xCA2)"},
      // ACPI.
      {"PciRoot", Node(2, 1, Data().U32(0x0A0341D0).U32(0)), u"PciRoot(0x0)"},
      {"PcieRoot", Node(2, 1, Data().U32(0x0A0841D0).U32(1)), u"PcieRoot(0x1)"},
      {"Floppy", Node(2, 1, Data().U32(0x060441D0).U32(0)), u"Floppy(0x0)"},
      {"Keyboard", Node(2, 1, Data().U32(0x030141D0).U32(0)), u"Keyboard(0x0)"},
      {"Serial", Node(2, 1, Data().U32(0x050141D0).U32(2)), u"Serial(0x2)"},
      {"ParallelPort", Node(2, 1, Data().U32(0x040141D0).U32(0)), u"ParallelPort(0x0)"},
      {"OtherPnp", Node(2, 1, Data().U32(0x0C0941D0).U32(0)), u"Acpi(PNP0C09,0x0)"},
      {"OtherHid", Node(2, 1, Data().U32(0x12345678).U32(5)), u"Acpi(0x12345678,0x5)"},
      {"AcpiExpShort",
       Node(2, 2, Data().U32(0x0A0341D0).U32(0).U32(0).Text("").Text("ab").Text("")),
       u"AcpiExp(PNP0A03,0,ab)"},
      {"AcpiExpWithCid",
       Node(2, 2, Data().U32(0x0A0341D0).U32(0).U32(0x0A0841D0).Text("").Text("ab").Text("")),
       u"AcpiExp(PNP0A03,PNP0A08,ab)"},
      {"AcpiEx",
       Node(2, 2, Data().U32(0x0A0341D0).U32(7).U32(0x0A0841D0).Text("H").Text("").Text("C")),
       u"AcpiEx(PNP0A03,PNP0A08,0x7,H,C,)"},
      {"AcpiExStringsPastTheNode",
       Node(2, 2, Data().U32(0x0A0341D0).U32(7).U32(0x0A0841D0).Text("HID", false)),
       u"AcpiEx(PNP0A03,PNP0A08,0x7,HID,,)"},
      {"AcpiAdr", Node(2, 3, Data().U32(0x80010100).U32(2)), u"AcpiAdr(0x80010100,0x2)"},
      // Messaging.
      {"Ata", Node(3, 1, Data().U8(1).U8(0).U16(0)), u"Ata(Secondary,Master,0x0)"},
      {"Scsi", Node(3, 2, Data().U16(1).U16(2)), u"Scsi(0x1,0x2)"},
      {"Fibre", Node(3, 3, Data().U32(0).U64(0x1122).U64(3)), u"Fibre(0x1122,0x3)"},
      {"I1394", Node(3, 4, Data().U32(0).U64(0xAB)), u"I1394(00000000000000AB)"},
      {"Usb", Node(3, 5, Data().U8(1).U8(0)), u"USB(0x1,0x0)"},
      {"I2o", Node(3, 6, Data().U32(9)), u"I2O(0x9)"},
      {"Infiniband", Node(3, 9, Data().U32(1).Raw(kGuid).U64(2).U64(3).U64(4)),
       u"Infiniband(0x1," + kGuidText + u",0x2,0x3,0x4)"},
      {"VendorMsgWithData", Node(3, 10, Data().Raw(kGuid).U8(0xAB).U8(0xCD)),
       u"VenMsg(" + kGuidText + u",ABCD)"},
      {"Mac6", Node(3, 11, Data().Raw(Mac6).Zeros(26).U8(1)), u"MAC(001122AABBCC,0x1)"},
      {"Mac32", Node(3, 11, Data().Raw(Bytes(6, 1)).Zeros(26).U8(6)), Mac32},
      {"Ipv4",
       Node(3, 12, Data().Raw({192, 168, 0, 2}).Raw({10, 0, 0, 1}).U16(0).U16(0).U16(6).U8(1)),
       u"IPv4(10.0.0.1,TCP,Static,192.168.0.2)"},
      {"Ipv4WithGateway",
       Node(3, 12,
            Data()
                .Raw({192, 168, 0, 2})
                .Raw({10, 0, 0, 1})
                .U16(0)
                .U16(0)
                .U16(17)
                .U8(0)
                .Raw({192, 168, 0, 1})
                .Raw({255, 255, 255, 0})),
       u"IPv4(10.0.0.1,UDP,DHCP,192.168.0.2,192.168.0.1,255.255.255.0)"},
      {"Ipv6",
       Node(3, 13, Data().Raw(FeOne).Raw(Remote).U16(0).U16(0).U16(0x99).U8(1).U8(64).Raw(Gateway)),
       u"IPv6(2001:0DB8:0000:0000:0000:0000:0000:0002,0x99,StatelessAutoConfigure,"
       u"FE80:0000:0000:0000:0000:0000:0000:0001,0x40,FE80:0000:0000:0000:0000:0000:0000:00FF)"},
      {"Uart", Node(3, 14, Data().U32(0).U64(115200).U8(8).U8(1).U8(1)), u"Uart(115200,8,N,1)"},
      {"UartDefaults", Node(3, 14, Data().U32(0).U64(0).U8(0).U8(0).U8(0)),
       u"Uart(DEFAULT,DEFAULT,D,D)"},
      {"UartOdd", Node(3, 14, Data().U32(0).U64(9600).U8(7).U8(9).U8(2)), u"Uart(9600,7,x,1.5)"},
      {"UsbHid", Node(3, 15, Data().U16(0x8086).U16(0x1234).U8(3).U8(1).U8(2)),
       u"UsbHID(0x8086,0x1234,0x1,0x2)"},
      {"UsbDfu", Node(3, 15, Data().U16(0x8086).U16(0x1234).U8(254).U8(1).U8(2)),
       u"UsbDeviceFirmwareUpdate(0x8086,0x1234,0x2)"},
      {"UsbClass", Node(3, 15, Data().U16(0x8086).U16(0x1234).U8(0xFF).U8(1).U8(2)),
       u"UsbClass(0x8086,0x1234,0xFF,0x1,0x2)"},
      {"UsbWwid", Node(3, 16, Data().U16(1).U16(0x8086).U16(5).Text16(u"AB")),
       u"UsbWwid(0x8086,0x5,0x1,\"AB\")"},
      {"UsbWwidSerialWithoutNul", Node(3, 16, Data().U16(1).U16(0x8086).U16(5).U16('X')),
       u"UsbWwid(0x8086,0x5,0x1,\"X\")"},
      {"Unit", Node(3, 17, Data().U8(3)), u"Unit(0x3)"},
      {"Sata", Node(3, 18, Data().U16(1).U16(0xFFFF).U16(0)), u"Sata(0x1,0xFFFF,0x0)"},
      {"Iscsi",
       Node(3, 19,
            Data().U16(0).U16(0x1002).Raw({0, 0, 0, 0, 0, 0, 0, 1}).U16(1).Text("iqn", false)),
       u"iSCSI(iqn,0x1,0x0000000000000001,CRC32C,None,CHAP_UNI,TCP)"},
      {"Vlan", Node(3, 20, Data().U16(100)), u"Vlan(100)"},
      {"FibreEx", Node(3, 21, Data().U32(0).Raw({1, 2, 3, 4, 5, 6, 7, 8}).Zeros(8)),
       u"FibreEx(0x0102030405060708,0x0000000000000000)"},
      {"SasExNoTopology", Node(3, 22, Data().Raw(Bytes(8, 0x11)).Zeros(8).U16(0).U16(5)),
       u"SasEx(0x1111111111111111,0x0000000000000000,0x5,NoTopology,0,0,0)"},
      {"SasExSata", Node(3, 22, Data().Zeros(8).Zeros(8).U16(0x0312).U16(5)),
       u"SasEx(0x0000000000000000,0x0000000000000000,0x5,SATA,Internal,Direct,0x4)"},
      {"SasExOneDevice", Node(3, 22, Data().Zeros(16).U16(0x0061).U16(0)),
       u"SasEx(0x0000000000000000,0x0000000000000000,0x0,SAS,External,Expanded,0)"},
      {"SasExReserved", Node(3, 22, Data().Zeros(16).U16(0x0083).U16(0)),
       u"SasEx(0x0000000000000000,0x0000000000000000,0x0,0x83,0,0,0)"},
      {"Nvme", Node(3, 23, Data().U32(1).Raw({1, 2, 3, 4, 5, 6, 7, 8})),
       u"NVMe(0x1,08-07-06-05-04-03-02-01)"},
      {"Uri", Node(3, 24, Data().Text("http://a", false)), u"Uri(http://a)"},
      {"Ufs", Node(3, 25, Data().U8(1).U8(2)), u"UFS(0x1,0x2)"},
      {"Sd", Node(3, 26, Data().U8(0)), u"SD(0x0)"},
      {"Bluetooth", Node(3, 27, Data().Raw({0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F})),
       u"Bluetooth(0A0B0C0D0E0F)"},
      {"WiFi", Node(3, 28, Data().Raw(Ssid)), u"Wi-Fi(home)"},
      {"Emmc", Node(3, 29, Data().U8(1)), u"eMMC(0x1)"},
      {"BluetoothLe", Node(3, 30, Data().Raw({0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}).U8(1)),
       u"BluetoothLE(0A0B0C0D0E0F,0x01)"},
      {"DnsIpv4", Node(3, 31, Data().U8(0).Raw({8, 8, 8, 8}).Zeros(12).Raw({1, 1, 1, 1}).Zeros(12)),
       u"Dns(8.8.8.8,1.1.1.1)"},
      {"DnsIpv6", Node(3, 31, Data().U8(1).Raw(Remote)),
       u"Dns(2001:0DB8:0000:0000:0000:0000:0000:0002)"},
      // Media and BBS.
      {"HardDriveGpt", Node(4, 1, Data().U32(1).U64(0x800).U64(0x100000).Raw(kGuid).U8(2).U8(2)),
       u"HD(1,GPT," + kGuidText + u",0x800,0x100000)"},
      {"HardDriveMbr",
       Node(4, 1, Data().U32(2).U64(0x3F).U64(0x1000).U32(0xA1B2C3D4).Zeros(12).U8(1).U8(1)),
       u"HD(2,MBR,0xA1B2C3D4,0x3F,0x1000)"},
      {"HardDriveNoSignature", Node(4, 1, Data().U32(3).U64(1).U64(2).Zeros(16).U8(1).U8(0)),
       u"HD(3,0,0,0x1,0x2)"},
      {"Cdrom", Node(4, 2, Data().U32(0).U64(0x10).U64(0x20)), u"CDROM(0x0,0x10,0x20)"},
      {"VendorMedia", Node(4, 3, Data().Raw(kGuid)), u"VenMedia(" + kGuidText + u")"},
      {"FilePath", Node(4, 4, Data().Text16(u"\\EFI\\BOOT")), u"\\EFI\\BOOT"},
      {"MediaProtocol", Node(4, 5, Data().Raw(kGuid)), u"Media(" + kGuidText + u")"},
      {"FvFile", Node(4, 6, Data().Raw(kGuid)), u"FvFile(" + kGuidText + u")"},
      {"Fv", Node(4, 7, Data().Raw(kGuid)), u"Fv(" + kGuidText + u")"},
      {"Offset", Node(4, 8, Data().U32(0).U64(0x10).U64(0x20)), u"Offset(0x10,0x20)"},
      {"VirtualDisk", Node(4, 9, Data().U64(0x1000).U64(0x1FFF).Raw(kVirtualDisk).U16(0)),
       u"VirtualDisk(0x1000,0x1FFF,0)"},
      {"RamDisk", Node(4, 9, Data().U64(0x1000).U64(0x1FFF).Raw(kGuid).U16(1)),
       u"RamDisk(0x1000,0x1FFF,1," + kGuidText + u")"},
      {"BbsHd", Node(5, 1, Data().U16(2).U16(0).Text("Disk")), u"BBS(HD,Disk,0x0)"},
      {"BbsOther", Node(5, 1, Data().U16(0x80).U16(1).Text("Disk")), u"BBS(0x80,Disk,0x1)"},
      {"EndInstance", Node(0x7F, 1, Data()), u","},
      // Generic forms.
      {"EndEntire", Node(0x7F, 0xFF, Data()), u"Path(127,255)"},
      {"UnknownMessaging", Node(3, 33, Data().U8(0xAB).U8(0xCD)), u"Msg(33,ABCD)"},
      {"UnknownType", Node(6, 1, Data()), u"Path(6,1)"},
      {"UnknownMedia", Node(4, 99, Data().U8(1)), u"MediaPath(99,01)"},
      // Bad lengths: only the node's own bytes are read, a short node gets the generic form.
      {"PciOneByteShort", Node(1, 1, Data().U8(3)), u"HardwarePath(1,03)"},
      {"LengthZero", Node(1, 1, Data().U8(3).U8(0x1F), -6), u"HardwarePath(1)"},
      {"LengthBelowHeader", Node(3, 11, Data().Zeros(33), -35), u"Msg(11)"},
      {"MacShort", Node(3, 11, Data().Raw(Mac6)), u"Msg(11,001122AABBCC)"},
      {"LengthCutsTheData", Node(2, 1, Data().U32(0x0A0341D0).U32(0).U32(0x99), -4),
       u"PciRoot(0x0)"},
  };
}

// The bad-length cases show when the specific form is given up. A Pci node of length 5 lacks a
// byte and falls back to the generic form with the one byte it has. Lengths of 0 and 2 are below
// the header size and count as no data, so no bytes are printed. A node that is too long for its
// bytes is not among them; in LengthCutsTheData the length 12 still covers both ACPI fields, so
// the specific form stays and the extra value is ignored.
TEST(NodeToText, EveryFormGenericFormsAndBadLengths) {
  for (const NodeCase& Case : Cases()) {
    // The case name goes into the message because the whole table runs inside one test.
    EXPECT_EQ(TextOf(Case.Node), Case.Text) << Case.Name;
  }
}

// Follows one buffer through three appends: the first allocates, the second fits in the spare
// room, and the third brings the text to 14 characters.
TEST(AppendText, GrowsToTwiceThePieceAndReusesRoom) {
  fake::Firmware Fw;
  TEXT_BUFFER Text = {};
  ASSERT_NE(AppendText(&Text, u"abc"), nullptr);
  // Three characters give a capacity of 4 × 3 + 4 = 16, which leaves room for the short append
  // that follows.
  EXPECT_EQ(Text.Capacity, 4u * 3 + 4);
  EXPECT_EQ(Fw.Allocations, 1);
  // The hexadecimal conversion prints upper-case digits without a prefix, so callers add 0x
  // themselves where they want it.
  AppendText(&Text, u"%x", 0xDUL);
  EXPECT_EQ(Fw.Allocations, 1) << "a piece that fits does not reallocate";
  EXPECT_EQ(std::u16string(Text.Text), u"abcD");
  // Whether or not this append needs a new buffer, the earlier text must still stand in front of
  // the new piece.
  AppendText(&Text, u"0123456789");
  EXPECT_EQ(std::u16string(Text.Text), u"abcD0123456789");
  EXPECT_EQ(Text.Count, 14u);
  // The test releases only the current buffer. An empty pool afterwards therefore shows that no
  // outgrown buffer was left behind.
  Fw.BootServices.FreePool(Text.Text);
  EXPECT_TRUE(Fw.Pool.empty());
}

// A buffer that failed once must stay failed. Otherwise a later append would start a new text, and
// the caller would receive the tail of a path as if it were the whole.
TEST(AppendText, AFailedGrowthLosesTheTextForGood) {
  fake::Firmware Fw;
  TEXT_BUFFER Text = {};
  // By the growth rule two characters give a capacity of 12. The next piece has 14, so it cannot
  // fit and has to allocate.
  AppendText(&Text, u"ab");
  Fw.FailAllocationsAfter = 0;
  EXPECT_EQ(AppendText(&Text, u"a longer piece"), nullptr);
  // Allocation works again from here on, so the null result of the next append comes from the
  // state of the buffer and not from the fake.
  Fw.FailAllocationsAfter = -1;
  EXPECT_EQ(AppendText(&Text, u"c"), nullptr) << "later appends write nothing";
  EXPECT_EQ(Text.Text, nullptr);
  // The test makes no release call of its own, so an empty pool means that AppendText gave back
  // the old text when it failed.
  EXPECT_TRUE(Fw.Pool.empty()) << "the old text is freed";
}

TEST(NodeToText, AStringCopyThatCannotBeAllocatedLosesTheText) {
  // Each node is appended after a text already there; the allocation that fails is the string's
  // copy, so the text must not come out whole without its string.
  const struct {
    const char* Name;
    Bytes Node;
  } Cases[] = {
      {"UsbWwidSerial", Node(3, 16, Data().U16(1).U16(0x8086).U16(5).Text16(u"SERIAL"))},
      {"FilePath", Node(4, 4, Data().Text16(u"\\EFI\\BOOT"))},
  };
  // Every case gets its own firmware and buffer, because the failed state is permanent and would
  // carry over to the next node.
  for (const auto& C : Cases) {
    fake::Firmware Fw;
    TEXT_BUFFER Text = {};
    // The prefix has 47 characters, for a capacity of 4 × 47 + 4 = 192. That leaves enough room
    // for the opening part of the USB text, so growing the buffer is not what fails first.
    AppendText(&Text, u"%s", u"a prefix long enough for the node's head to fit");
    ASSERT_NE(Text.Text, nullptr);
    // Set after the prefix is in place, so that the first allocation made during the conversion is
    // the one refused.
    Fw.FailAllocationsAfter = 0;
    NodeToText(&Text, reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(C.Node.data()), FALSE,
               FALSE);
    Fw.FailAllocationsAfter = -1;
    // Neither the prefix alone nor a text with an empty string in it is acceptable: a null text is
    // how the caller learns that the conversion failed.
    EXPECT_EQ(Text.Text, nullptr) << C.Name;
    EXPECT_EQ(AppendText(&Text, u"x"), nullptr) << C.Name << ": later appends write nothing";
    // Nothing is released by the test itself, so this also covers the prefix, which was allocated
    // before the failure.
    EXPECT_TRUE(Fw.Pool.empty()) << C.Name << ": the text so far is freed";
  }
}

} // namespace
