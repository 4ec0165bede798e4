"""What the telemetry table and the hardware error records must hold on the test firmware image,
written from their layouts and the stand-ins' fixture bytes, and the host's CPER decoder that
reads the HwErrRec#### variables the kernel shows through efivarfs."""
import dataclasses
import datetime
import struct
import uuid

HW_ERR_VENDOR = "414e6bdd-e47b-47cc-b244-bb61020cf516"
RECORD_ATTRIBUTES = 0x0F  # non-volatile, boot and runtime access, hardware error record
BOOT_NOTIFICATION = "3D61A466-AB40-409A-A698-F362D464B38F"
CPER_HEADER = 128
SECTION_DESCRIPTOR = 72


def guid(text):
    return uuid.UUID(text).bytes_le


INFO_TYPES = [guid("93A41C2F-A09F-E7C2-AC1F-F2488F03EEC3"),
              guid("A30DFF09-56BF-4622-A9E7-399B0A79E7C7"),
              guid("46B29808-06F0-4CA0-9F92-5C4967829278"),
              guid("24721FC5-2760-4391-AA5A-5C0324BE9419")]

# The telemetry HOBs' entries (40-byte head, UCS-2 text); the one of 26 bytes has none.
HOB_ENTRIES = [bytes(range(0x10, 0x38)) + "BootGuard\0".encode("utf-16-le"),
               bytes(range(0x40, 0x68)) + "ME\0".encode("utf-16-le")]
# The first adapter's entry block holds two entries.
ADAPTER_ENTRIES = [bytes(range(0x70, 0x98)) + "NIC0\0".encode("utf-16-le"),
                   bytes(range(0xA0, 0xC8)) + "LINK\0".encode("utf-16-le")]


def info_block(flag, kind, data):
    """An adapter information block: bytes 0-2 not read, the flag, the type GUID, eight bytes
    not read (0x5A in the fixture), then the adapter data."""
    return bytes([0, 0, 0, flag]) + INFO_TYPES[kind] + b"\x5a" * 8 + data


# (first node of the adapter's device path as text, block), in the body's order: the types in
# list order, the adapters in handle order within a type.
INFO_RECORDS = [("PciRoot(0x0)", info_block(1, 0, bytes(range(0x01, 0x29)))),
                ("PciRoot(0x0)", info_block(0, 1, bytes(range(0xD0, 0xD8)))),
                ("Pci(0x1F,0x3)", info_block(1, 1, bytes(range(0xE0, 0xE4)))),
                ("Pci(0x1F,0x3)", info_block(0, 3, bytes([0xF0, 0xF1])))]


def entry_record(entry):
    return struct.pack("<HHB3x", 0, 8 + len(entry), 1) + entry


def info_record(text, block):
    """Type 1, Length, Revision 1, two zero bytes, the flag, the GUID, DataOffset, the device
    text with its NUL, the adapter data."""
    text = (text + "\0").encode("utf-16-le")
    head = struct.pack("<HHB2xB", 1, len(text) + len(block), 1, block[3])
    return head + block[4:20] + struct.pack("<I", 28 + len(text)) + text + block[28:]


@dataclasses.dataclass
class Health:
    average: int
    boot_time: int
    count: int

    @property
    def slow(self):
        """This boot took more than one and a half times the average, which includes it."""
        return (self.average > 0x051EB851EB851EB8 or
                self.boot_time > self.average + self.average * 50 // 100)


def body(health):
    """The table's body once exit boot services has written the first-type record's boot-time
    fields (and cleared its flag after a slow boot)."""
    records = [entry_record(entry) for entry in HOB_ENTRIES + ADAPTER_ENTRIES]
    info = [bytearray(info_record(text, block)) for text, block in INFO_RECORDS]
    first = info[0]
    data_offset = struct.unpack_from("<I", first, 24)[0]
    struct.pack_into("<QQH", first, data_offset + 1, health.average, health.boot_time,
                     health.count)
    if health.slow:
        first[7] = 0
    return b"".join(records) + b"".join(bytes(record) for record in info)


def ptdt(oem_id, oem_table_id, health):
    content = body(health)
    header = (b"PTDT" + struct.pack("<IBB", 36 + len(content), 0, 0) + oem_id + oem_table_id +
              struct.pack("<I", 5) + b"MSFT" + struct.pack("<I", 0x0100000D))
    table = bytearray(header + content)
    table[9] = -sum(table) & 0xFF
    return bytes(table)


def expected_records(health):
    """(index, information record) of every HwErrRec#### the boot leaves: the flag-0 records of
    the other types from ready to boot, in body order, then the first-type record from exit boot
    services when the boot was slow."""
    info = [info_record(text, block) for text, block in INFO_RECORDS]
    first_pass = [record for record in info[1:] if record[7] == 0]
    later = [info[0]] if health.slow else []
    return list(enumerate(first_pass + later))


def cper_bytes(index, record, system_uuid):
    """A CPER record with one section, time stamp zero (checked on its own)."""
    data_offset = struct.unpack_from("<I", record, 24)[0]
    length = 200 + data_offset
    header = (b"CPER" + struct.pack("<HIHII", 0x0101, 0xFFFFFFFF, 1, 3, 1) +
              struct.pack("<I", length) + bytes(8) + system_uuid + bytes(16) + system_uuid +
              guid(BOOT_NOTIFICATION) + struct.pack("<QIQ", index, 0, 0) + bytes(12))
    descriptor = (struct.pack("<IIHBBI", 200, data_offset, 0x0100, 0, 0, 1) + record[8:24] +
                  bytes(16) + struct.pack("<I", 3) + bytes(20))
    section = (struct.pack("<HB4xB", struct.unpack_from("<H", record, 2)[0], record[4], 0) +
               record[8:24] + struct.pack("<I", data_offset) + record[28:data_offset])
    return header + descriptor + section


@dataclasses.dataclass
class Cper:
    """The fields of a record the checks read."""
    raw: bytes
    record_id: int
    severity: int
    time: datetime.datetime
    section_type: bytes
    section: bytes


def decode_cper(data):
    """Reads a CPER record and its first section; every offset and length is checked against
    the bytes at hand. Raises ValueError on a record that does not hold together."""
    if len(data) < CPER_HEADER + SECTION_DESCRIPTOR:
        raise ValueError(f"{len(data)} bytes, shorter than a header and a section descriptor")
    signature, revision, end, count, severity, valid, length = struct.unpack_from(
        "<4sHIHIII", data, 0)
    if signature != b"CPER" or end != 0xFFFFFFFF:
        raise ValueError(f"signature {signature!r}, end {end:#x}")
    if length != len(data):
        raise ValueError(f"record length {length}, variable holds {len(data)} bytes")
    if count < 1 or CPER_HEADER + count * SECTION_DESCRIPTOR > length:
        raise ValueError(f"{count} sections do not fit in {length} bytes")
    second, minute, hour, _, day, month, year, century = data[24:32]
    try:
        time = datetime.datetime((century - 1) * 100 + year, month, day, hour, minute, second,
                                 tzinfo=datetime.timezone.utc)
    except ValueError as error:
        raise ValueError(f"time stamp {data[24:32].hex()}: {error}") from None
    offset, section_length = struct.unpack_from("<II", data, CPER_HEADER)
    if offset > length or section_length > length - offset:
        raise ValueError(f"section at {offset}, {section_length} bytes, beyond {length} bytes")
    return Cper(data, struct.unpack_from("<Q", data, 96)[0], severity, time,
                data[CPER_HEADER + 16:CPER_HEADER + 32], data[offset:offset + section_length])


def system_uuid(dmi_structures):
    """The UUID of the SMBIOS system information structure (type 1), bytes 8 to 23."""
    for record in dmi_structures:
        if record[0] == 1 and record[1] >= 0x19:
            return record[8:24]
    return None


def check_records(efivars, dmi_structures, health, window):
    """The HwErrRec#### variables against the expected records; window is the (earliest,
    latest) time the boot's clock can have shown."""
    failures = []
    uuid_bytes = system_uuid(dmi_structures)
    if uuid_bytes is None:
        return ["SMBIOS holds no system information structure with a UUID"]
    expected = expected_records(health)
    found = sorted(path.name for path in efivars.glob(f"HwErrRec*-{HW_ERR_VENDOR}"))
    names = [f"HwErrRec{index:04X}-{HW_ERR_VENDOR}" for index, _ in expected]
    if found != names:
        failures.append(f"efivarfs shows {found}, expected {names}")
    for (index, record), name in zip(expected, names):
        path = efivars / name
        if not path.is_file():
            continue
        content = path.read_bytes()
        attributes = struct.unpack_from("<I", content)[0] if len(content) >= 4 else None
        if attributes != RECORD_ATTRIBUTES:
            failures.append(f"{name}: attributes {attributes}, expected {RECORD_ATTRIBUTES:#x}")
        try:
            cper = decode_cper(content[4:])
        except ValueError as error:
            failures.append(f"{name}: not a CPER record: {error}")
            continue
        if not window[0] <= cper.time <= window[1]:
            failures.append(f"{name}: time stamp {cper.time}, outside the boot "
                            f"({window[0]} to {window[1]})")
        want = cper_bytes(index, record, uuid_bytes)
        got = cper.raw[:24] + bytes(8) + cper.raw[32:]
        if got != want:
            first = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]),
                         min(len(got), len(want)))
            failures.append(f"{name}: {len(got)} bytes differ from the expected {len(want)} "
                            f"from byte {first}:\n  got      {got.hex()}\n  expected "
                            f"{want.hex()}")
    return failures
