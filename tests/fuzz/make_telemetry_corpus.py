#!/usr/bin/env python3
"""Writes the seed inputs of the telemetry fuzzers: telemetry HOBs, device-path nodes, adapter
blocks, telemetry tables and CPER records, each a small well-formed case the fuzzers mutate
from."""
import pathlib
import struct
import uuid

HERE = pathlib.Path(__file__).resolve().parent


def guid(text):
    return uuid.UUID(text).bytes_le


TELEMETRY_HOB = guid("02700400-7D50-493B-8637-B6801EEEE305")
TYPE0 = guid("93A41C2F-A09F-E7C2-AC1F-F2488F03EEC3")
TYPE2 = guid("46B29808-06F0-4CA0-9F92-5C4967829278")


def entry(fill, text):
    return bytes([fill]) * 40 + text.encode("utf-16-le") + b"\0\0"


def node(kind, sub, data):
    return struct.pack("<BBH", kind, sub, 4 + len(data)) + data


def hob_data(e):
    prefix = bytearray(26)
    struct.pack_into("<H", prefix, 2, 26 + len(e))
    return bytes(prefix) + e


def guid_hob(name, data):
    return struct.pack("<HHI", 4, 24 + len(data), 0) + name + data


def info_block(flag, type_guid, data):
    return bytes([0, 0, 0, flag]) + type_guid + bytes(8) + data


def piece(data):
    return struct.pack("<H", len(data)) + data


def info_record(flag, type_guid, data):
    text = "PciRoot(0x0)".encode("utf-16-le") + b"\0\0"
    return (struct.pack("<HHBBBB", 1, 28 + len(text) + len(data), 1, 0, 0, flag) + type_guid +
            struct.pack("<I", 28 + len(text)) + text + data)


def ptdt(body):
    return b"PTDT" + struct.pack("<I", 36 + len(body)) + bytes(28) + body


PCI_ROOT = node(2, 1, struct.pack("<II", 0x0A0341D0, 0))
END = node(0x7F, 0xFF, b"")
# Whole paths, so that one text grows over many nodes.
USB_PATH = (PCI_ROOT + node(1, 1, bytes([0, 0x14])) + node(3, 5, bytes([3, 0])) +
            node(3, 16, struct.pack("<HHH", 0, 0x0781, 0x5581) +
                 "4C530001230522111215".encode("utf-16-le") + b"\0\0") +
            node(3, 15, struct.pack("<HHBBB", 0x0781, 0x5581, 8, 6, 0x50)) + END)
DISK_PATH = (PCI_ROOT + node(1, 1, bytes([0, 0x1D])) + node(3, 23, struct.pack("<I", 1) +
             bytes(range(8))) +
             node(4, 1, struct.pack("<IQQ", 1, 2048, 204800) + bytes(range(16)) + bytes([2, 2])) +
             node(4, 4, "\\EFI\\UpdateCapsule".encode("utf-16-le") + b"\0\0") + END)


def stored_records(records, boot_time=1200, extra=0):
    """The ptdt fuzzer's head: a control byte (the number of stored records, "MotherBoardHealth"
    and an FPDT present, and the extra bits: 0x20 a gap, 0x40 a failing store query), a size and
    a type selector per stored record, and the health (average 1000 over 9 boots)."""
    control = len(records) | 0x08 | 0x10 | extra
    head = bytes([control]) + b"".join(bytes([size, kind]) for size, kind in records)
    return head + struct.pack("<QHQ", 1000, 9, boot_time)


PTDT_RECORDS = ptdt(info_record(1, TYPE0, bytes(24)) + info_record(0, TYPE2, b"\x01\x02"))
PTDT_ENTRY = ptdt(struct.pack("<HHBBBB", 0, 50, 1, 0, 0, 0) + entry(3, ""))

SEEDS = {
    "telemetry_hob": {
        "two": bytes([0x09]) + guid_hob(TELEMETRY_HOB, hob_data(entry(1, "ab"))) +
               guid_hob(TELEMETRY_HOB, hob_data(entry(2, ""))),
        "short": bytes([0x09]) + guid_hob(TELEMETRY_HOB, bytes(26)),
    },
    # A control byte (the one allocation that fails, 0 none), then nodes back to back.
    "device_path_text": {
        "pciroot": bytes([0]) + PCI_ROOT,
        "pci": bytes([0]) + node(1, 1, bytes([3, 0x1F])),
        "mac": bytes([0]) + node(3, 11, bytes(range(32)) + bytes([1])),
        "ipv4": bytes([0]) + node(3, 12, bytes([192, 168, 0, 2, 10, 0, 0, 1, 0, 0, 0, 0, 6, 0, 1]) +
                                 bytes(8)),
        "acpiex": bytes([0]) + node(2, 2, struct.pack("<III", 0x0A0341D0, 1, 0) + b"H\0U\0C\0"),
        "usbwwid": bytes([0]) + node(3, 16, struct.pack("<HHH", 1, 0x8086, 5) +
                                     "AB".encode("utf-16-le")),
        "sasex": bytes([0]) + node(3, 22, bytes(16) + struct.pack("<HH", 0x0312, 5)),
        "file": bytes([0]) + node(4, 4, "\\EFI\\BOOT".encode("utf-16-le") + b"\0\0"),
        "unknown": bytes([0]) + node(3, 33, b"\xab\xcd"),
        "usb_path": bytes([0]) + USB_PATH,
        "usb_path_serial_copy_fails": bytes([4]) + USB_PATH,
        "usb_path_growth_fails": bytes([2]) + USB_PATH,
        "disk_path": bytes([0]) + DISK_PATH,
        "disk_path_file_copy_fails": bytes([4]) + DISK_PATH,
    },
    "telemetry_adapter": {
        "all": piece(struct.pack("<HH", 0, 2) + entry(1, "a") + entry(2, "bc")) +
               piece(info_block(0, TYPE0, bytes(40))) + piece(info_block(1, TYPE2, b"\x07")) +
               piece(PCI_ROOT + bytes([0x7F, 0xFF, 4, 0])),
    },
    "ptdt": {
        "records": stored_records([(228, 0), (228, 4), (150, 2)]) + PTDT_RECORDS,
        "records_slow_boot": stored_records([(228, 3), (228, 1)], 5000) + PTDT_RECORDS,
        "records_after_gap": stored_records([(228, 4), (228, 0)], extra=0x20) + PTDT_RECORDS,
        "records_query_fails": stored_records([], 5000, 0x40) + PTDT_RECORDS,
        "entry": stored_records([(228, 1)]) + PTDT_ENTRY,
    },
}


def cper(section_type, text):
    """A hardware error record as the board stores it: the 128-byte header, one 72-byte section
    descriptor, the 28-byte section header and the device text."""
    device = text.encode("utf-16-le") + b"\0\0"
    data_offset = 28 + len(device)
    header = struct.pack("<IHIHIII", 0x52455043, 0x0101, 0xFFFFFFFF, 1, 3, 1, 200 + data_offset)
    header += bytes([5, 4, 3, 0, 15, 3, 24, 21]) + bytes(16) * 3
    header += guid("3D61A466-AB40-409A-A698-F362D464B38F") + struct.pack("<QIQ", 0, 0, 0)
    header += bytes(12)
    descriptor = struct.pack("<IIHBBI", 200, data_offset, 0x0100, 0, 0, 1) + section_type
    descriptor += bytes(16) + struct.pack("<I", 3) + bytes(20)
    section = struct.pack("<HBIB", 100, 1, 0, 0) + section_type + struct.pack("<I", data_offset)
    return header + descriptor + section + device


SEEDS["platform_telemetry_decode"] = {
    "ptdt": PTDT_RECORDS,
    "entry": PTDT_ENTRY,
    "cper": cper(TYPE0, "PciRoot(0x0)"),
    "cper_short": cper(TYPE2, "Pci(0x1F,0x6)")[:150],
}

for name, seeds in SEEDS.items():
    folder = HERE / "corpus" / name
    folder.mkdir(parents=True, exist_ok=True)
    for seed, data in seeds.items():
        (folder / seed).write_bytes(data)
