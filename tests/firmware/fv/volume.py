"""Firmware volumes: the header and its checksum, the files inside, new files added into the
free space, and the LZMA-compressed volume section of a firmware image taken apart and put back."""
import lzma
import struct

import ffs

VOLUME_HEADER_SIZE = 56  # up to the block map
SIGNATURE = b"_FVH"
ATTRIB_ERASE_POLARITY = 0x00000800
FILE_SYSTEM_2 = "8C8CE578-8A3D-4F1C-9935-896185C32DD3"
FILE_SYSTEM_3 = "5473C07A-3DCB-4DCA-BD6F-1E9689E7349A"
LZMA_SECTION = "EE4E5898-3914-4259-9D6E-DC7BD79403CF"
LZMA_HEADER_SIZE = 13  # properties, dictionary size, uncompressed size
UNKNOWN_SIZE = b"\xff" * 8
FILETYPE_DXE_CORE = 0x05
ATTRIB_ALIGNMENT = 0x38


class File:
    """One file of a volume: where it lies and its header fields."""

    def __init__(self, volume, offset):
        data = volume.data
        if offset + ffs.FILE_HEADER_SIZE > len(data):
            raise ffs.FormatError(f"file header at {offset:#x} cut short")
        self.offset = offset
        self.name = ffs.guid_text(data[offset:offset + 16])
        self.kind = data[offset + 18]
        self.attributes = data[offset + 19]
        self.size = int.from_bytes(data[offset + 20:offset + 23], "little")
        self.header_size = ffs.FILE_HEADER_SIZE
        if self.attributes & ffs.ATTRIB_LARGE_FILE:
            if offset + 32 > len(data):
                raise ffs.FormatError(f"large-file header at {offset:#x} cut short")
            self.size = struct.unpack_from("<Q", data, offset + 24)[0]
            self.header_size = 32
        if self.size < self.header_size or offset + self.size > len(data):
            raise ffs.FormatError(
                f"file {self.name} at {offset:#x} claims {self.size:#x} bytes, past the volume")
        self.body = data[offset + self.header_size:offset + self.size]

    def sections(self):
        """The file's sections; raw and pad files hold none."""
        if self.kind in (ffs.FILETYPE_RAW, ffs.FILETYPE_PAD):
            return []
        return ffs.parse_sections(self.body)


class Volume:
    """A firmware volume parsed from bytes; files are walked and checked against its length."""

    def __init__(self, data):
        if len(data) < VOLUME_HEADER_SIZE + 8:
            raise ffs.FormatError("firmware volume header cut short")
        length, signature, attributes, header_length = struct.unpack_from("<Q4sIH", data, 32)
        if signature != SIGNATURE:
            raise ffs.FormatError("no firmware volume signature")
        if ffs.guid_text(data[16:32]) not in (FILE_SYSTEM_2, FILE_SYSTEM_3):
            raise ffs.FormatError(f"unknown file system {ffs.guid_text(data[16:32])}")
        if length > len(data) or header_length > length or header_length < VOLUME_HEADER_SIZE + 8:
            raise ffs.FormatError(f"volume of {length:#x} bytes, header {header_length:#x}, "
                                  f"in {len(data):#x} bytes")
        if ffs.checksum16(bytes(data[:header_length])) != 0:
            raise ffs.FormatError("firmware volume header checksum is wrong")
        self.data = bytearray(data[:length])
        self.header_length = header_length
        self.erase = 0xFF if attributes & ATTRIB_ERASE_POLARITY else 0x00
        self.files = []
        offset = header_length
        while True:
            offset = ffs.align(offset, 8)
            header = self.data[offset:offset + ffs.FILE_HEADER_SIZE]
            if len(header) < ffs.FILE_HEADER_SIZE or header == bytes([self.erase]) * len(header):
                break
            entry = File(self, offset)
            self.files.append(entry)
            offset += entry.size
        self.end_of_files = offset

    def free_bytes(self):
        return len(self.data) - self.end_of_files

    def add_files(self, files):
        """Writes whole FFS files after the last one, each on an 8-byte boundary."""
        names = {entry.name for entry in self.files}
        for raw in files:
            name = ffs.guid_text(raw[:16])
            if name in names:
                raise ffs.FormatError(f"the volume already holds a file named {name}")
            names.add(name)
            start = ffs.align(self.end_of_files, 8)
            if start + len(raw) > len(self.data):
                raise ffs.FormatError(f"file {name} ({len(raw)} bytes) does not fit: "
                                      f"{self.free_bytes()} bytes free")
            self.data[start:start + len(raw)] = raw
            self.files.append(File(self, start))
            self.end_of_files = start + len(raw)
        self.seal()

    def seal(self):
        """Recomputes the header checksum after any change to the header."""
        struct.pack_into("<H", self.data, 50, 0)
        struct.pack_into("<H", self.data, 50, ffs.checksum16(bytes(self.data[:self.header_length])))

    def replace_file(self, entry, raw):
        """Puts raw in place of entry; the files after it move to stay 8-byte aligned."""
        later = [f for f in self.files if f.offset > entry.offset]
        if any(f.attributes & ATTRIB_ALIGNMENT for f in later):
            raise ffs.FormatError("a file after the replaced one asks for its own alignment")
        tail = [bytes(self.data[f.offset:f.offset + f.size]) for f in later]
        out = bytearray(self.data[:entry.offset]) + raw
        for blob in tail:
            out += bytes([self.erase]) * (ffs.align(len(out), 8) - len(out)) + blob
        if len(out) > len(self.data):
            raise ffs.FormatError(f"the volume overflows by {len(out) - len(self.data)} bytes")
        out += bytes([self.erase]) * (len(self.data) - len(out))
        replaced = Volume(bytes(out))
        self.__dict__.update(replaced.__dict__)


def lzma_decode(payload):
    """The uncompressed bytes of an LZMA section payload; the size in its header must be the
    real one, as the firmware's decoder relies on it."""
    if len(payload) < LZMA_HEADER_SIZE:
        raise ffs.FormatError("LZMA header cut short")
    if payload[5:13] == UNKNOWN_SIZE:
        raise ffs.FormatError("LZMA header gives no uncompressed size")
    size = struct.unpack_from("<Q", payload, 5)[0]
    try:
        data = lzma.decompress(payload, format=lzma.FORMAT_ALONE)
    except lzma.LZMAError as error:
        raise ffs.FormatError(f"LZMA data does not decode: {error}") from None
    if len(data) != size:
        raise ffs.FormatError(f"LZMA header says {size} bytes, data decodes to {len(data)}")
    return data


def lzma_encode(data, properties):
    """Compresses with the given 5 property bytes (lc/lp/pb and dictionary size) and writes the
    real uncompressed size into the header, where the encoder writes 'unknown'."""
    packed = properties[0]
    filters = [{"id": lzma.FILTER_LZMA1, "dict_size": struct.unpack_from("<I", properties, 1)[0],
                "lc": packed % 9, "lp": (packed // 9) % 5, "pb": packed // 45,
                "preset": 9}]
    out = bytearray(lzma.compress(data, format=lzma.FORMAT_ALONE, filters=filters))
    if bytes(out[:5]) != bytes(properties[:5]):
        raise ffs.FormatError("the encoder did not keep the LZMA properties")
    struct.pack_into("<Q", out, 5, len(data))
    return bytes(out)


class CompressedVolumes:
    """The file of a volume that holds an LZMA GUID-defined section, decoded into its inner
    sections, with the volume images among them."""

    def __init__(self, outer):
        self.outer = outer
        for entry in outer.files:
            for kind, header, start, end in entry.sections():
                body = entry.body[start + header:end]
                if kind != ffs.SECTION_GUID_DEFINED or len(body) < 20:
                    continue
                if ffs.guid_text(body[:16]) != LZMA_SECTION:
                    continue
                data_offset = struct.unpack_from("<H", body, 16)[0]
                if data_offset < header + 20 or data_offset > end - start:
                    raise ffs.FormatError(f"LZMA section data offset {data_offset:#x} is wrong")
                self.entry = entry
                self.section_start, self.section_end = start, end
                self.section_prefix = bytes(entry.body[start + header:start + data_offset])
                payload = bytes(entry.body[start + data_offset:end])
                self.properties = payload[:5]
                self.data = bytearray(lzma_decode(payload))
                return
        raise ffs.FormatError("no LZMA-compressed section in the volume")

    def volume_sections(self):
        """(start, end) of each volume image inside the decoded data."""
        return [(start + header, end) for kind, header, start, end in
                ffs.parse_sections(self.data) if kind == ffs.SECTION_FIRMWARE_VOLUME_IMAGE]

    def dxe_volume(self):
        """The inner volume that holds the DXE core, with its place in the decoded data."""
        for start, end in self.volume_sections():
            inner = Volume(bytes(self.data[start:end]))
            if any(f.kind == FILETYPE_DXE_CORE for f in inner.files):
                return inner, start
        raise ffs.FormatError("no volume with a DXE core inside the compressed section")

    def store(self, inner, start):
        self.data[start:start + len(inner.data)] = inner.data

    def rebuild(self):
        """The outer volume with the section compressed again and every size made good."""
        payload = lzma_encode(bytes(self.data), self.properties)
        body = self.section_prefix + payload
        new_section = ffs.section(ffs.SECTION_GUID_DEFINED, body)
        entry = self.entry
        if entry.header_size != ffs.FILE_HEADER_SIZE:
            raise ffs.FormatError("the compressed section's file has a large-file header")
        file_body = (bytes(entry.body[:self.section_start]) + new_section +
                     bytes(entry.body[self.section_end:]))
        old_header = self.outer.data[entry.offset:entry.offset + ffs.FILE_HEADER_SIZE]
        header = ffs.file_header(ffs.guid_text(old_header[:16]), entry.kind,
                                 ffs.FILE_HEADER_SIZE + len(file_body),
                                 attributes=entry.attributes,
                                 erase_polarity=self.outer.erase == 0xFF)
        self.outer.replace_file(entry, header + file_body)
        self.outer.seal()
        return self.outer
