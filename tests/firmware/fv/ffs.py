"""FFS files and their sections, as a firmware volume holds them: GUIDs, checksums, dependency
expressions, PE32, DXE_DEPEX and user-interface sections, and the file header around them."""
import struct
import uuid

FILE_HEADER_SIZE = 24
SECTION_HEADER_SIZE = 4
MAX_SMALL_SIZE = 0xFFFFFF

# File types and section types of the firmware file system.
FILETYPE_RAW = 0x01
FILETYPE_FREEFORM = 0x02
FILETYPE_DRIVER = 0x07
FILETYPE_FIRMWARE_VOLUME_IMAGE = 0x0B
FILETYPE_PAD = 0xF0
SECTION_GUID_DEFINED = 0x02
SECTION_PE32 = 0x10
SECTION_DXE_DEPEX = 0x13
SECTION_USER_INTERFACE = 0x15
SECTION_FIRMWARE_VOLUME_IMAGE = 0x17
SECTION_RAW = 0x19

# File state bits; on a volume whose erased bytes are 0xFF they are stored inverted.
STATE_HEADER_CONSTRUCTION = 0x01
STATE_HEADER_VALID = 0x02
STATE_DATA_VALID = 0x04
ATTRIB_LARGE_FILE = 0x01
ATTRIB_CHECKSUM = 0x40
# The file checksum of a file whose attributes ask for none.
NO_DATA_CHECKSUM = 0xAA

# Dependency-expression opcodes.
DEPEX_BEFORE = 0x00
DEPEX_AFTER = 0x01
DEPEX_PUSH = 0x02
DEPEX_AND = 0x03
DEPEX_TRUE = 0x06
DEPEX_END = 0x08


class FormatError(ValueError):
    """Bytes that are not the layout they claim to be."""


def guid_bytes(text):
    """The 16 stored bytes of a GUID written in registry form."""
    return uuid.UUID(text).bytes_le


def guid_text(raw):
    return str(uuid.UUID(bytes_le=bytes(raw))).upper()


def checksum8(data):
    """The byte that makes the sum of data and itself zero, modulo 256."""
    return (-sum(data)) & 0xFF


def checksum16(data):
    """The 16-bit word that makes the sum of data's little-endian words and itself zero."""
    if len(data) % 2:
        raise FormatError("16-bit checksum over an odd length")
    words = struct.unpack(f"<{len(data) // 2}H", data)
    return (-sum(words)) & 0xFFFF


def align(value, boundary):
    return (value + boundary - 1) & ~(boundary - 1)


def section(kind, body):
    """One section with a common (24-bit size) header."""
    size = SECTION_HEADER_SIZE + len(body)
    if size > MAX_SMALL_SIZE:
        raise FormatError(f"section of {size} bytes needs an extended header")
    return size.to_bytes(3, "little") + bytes([kind]) + body


def ui_section(name):
    return section(SECTION_USER_INTERFACE, (name + "\0").encode("utf-16-le"))


def depex(push_and=(), before=None):
    """A dependency expression: TRUE when no GUID is given, the AND of every pushed protocol
    GUID, or BEFORE a file GUID alone."""
    if before is not None:
        if push_and:
            raise FormatError("BEFORE stands alone in an expression")
        return bytes([DEPEX_BEFORE]) + guid_bytes(before) + bytes([DEPEX_END])
    if not push_and:
        return bytes([DEPEX_TRUE, DEPEX_END])
    out = b""
    for index, protocol in enumerate(push_and):
        out += bytes([DEPEX_PUSH]) + guid_bytes(protocol)
        if index:
            out += bytes([DEPEX_AND])
    return out + bytes([DEPEX_END])


def join_sections(sections):
    """Sections one after another, each starting on a 4-byte boundary."""
    out = b""
    for sec in sections:
        out += b"\0" * (align(len(out), 4) - len(out)) + sec
    return out


def file_header(name, kind, size, attributes=0, erase_polarity=1):
    """The 24-byte header of a file of size bytes (header included), checksums filled in and
    the state of a complete, valid file."""
    if size > MAX_SMALL_SIZE:
        raise FormatError(f"file of {size} bytes needs a large-file header")
    if attributes & ATTRIB_CHECKSUM:
        raise FormatError("data checksums are written only for files that ask for none")
    header = bytearray(guid_bytes(name) + bytes([0, 0, kind, attributes]))
    header += size.to_bytes(3, "little") + b"\0"
    header[16] = checksum8(header)  # State and the file checksum count as zero here
    header[17] = NO_DATA_CHECKSUM
    state = STATE_HEADER_CONSTRUCTION | STATE_HEADER_VALID | STATE_DATA_VALID
    header[23] = (~state & 0xFF) if erase_polarity else state
    return bytes(header)


def ffs_file(name, kind, sections, erase_polarity=1):
    body = join_sections(sections)
    size = FILE_HEADER_SIZE + len(body)
    return file_header(name, kind, size, erase_polarity=erase_polarity) + body


def driver_file(name, pe32, dependencies, ui_name=None):
    """A DXE driver file: its dependency expression, the PE32 image and, when named, a
    user-interface section."""
    sections = [section(SECTION_DXE_DEPEX, dependencies), section(SECTION_PE32, pe32)]
    if ui_name:
        sections.append(ui_section(ui_name))
    return ffs_file(name, FILETYPE_DRIVER, sections)


def parse_sections(data):
    """(type, header size, start, end) of every section in data, in order; checks every size
    against the data before using it."""
    found = []
    offset = 0
    while align(offset, 4) + SECTION_HEADER_SIZE <= len(data):
        offset = align(offset, 4)
        size = int.from_bytes(data[offset:offset + 3], "little")
        kind = data[offset + 3]
        header = SECTION_HEADER_SIZE
        if size == MAX_SMALL_SIZE:
            if offset + 8 > len(data):
                raise FormatError(f"extended section header cut short at {offset:#x}")
            size = struct.unpack_from("<I", data, offset + 4)[0]
            header = 8
        if size < header or offset + size > len(data):
            raise FormatError(f"section at {offset:#x} claims {size:#x} bytes of {len(data):#x}")
        found.append((kind, header, offset, offset + size))
        offset += size
    return found
