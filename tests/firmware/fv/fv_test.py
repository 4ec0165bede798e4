#!/usr/bin/env python3
"""The firmware-volume tooling against the file-system layouts and against the stock image
itself: every stock file's checksums obey the rules the writer uses, and an image with files
added keeps everything else byte for byte."""
import os
import subprocess
import sys
import tempfile
import unittest
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ffs  # noqa: E402
import firmware_image  # noqa: E402
import volume  # noqa: E402

STOCK = firmware_image.STOCK_IMAGE
NAME = "11111111-2222-3333-4444-555555555555"
PROTOCOL_A = "1E5668E2-8481-11D4-BCF1-0080C73C8881"
PROTOCOL_B = "6441F818-6362-4E44-B570-7DBA31DD2453"


def header_sum(header):
    """The byte sum of a file header with its state and file checksum taken as zero."""
    return (sum(header[:17]) + sum(header[18:23])) & 0xFF


class FileLayout(unittest.TestCase):
    def test_driver_file(self):
        pe32 = b"MZ" + bytes(range(1, 8))  # 9 bytes: the next section must start aligned
        depex = ffs.depex([PROTOCOL_A, PROTOCOL_B])
        self.assertEqual(depex, b"\x02" + uuid.UUID(PROTOCOL_A).bytes_le + b"\x02" +
                         uuid.UUID(PROTOCOL_B).bytes_le + b"\x03\x08")
        raw = ffs.driver_file(NAME, pe32, depex, "Drv")
        self.assertEqual(raw[:16], uuid.UUID(NAME).bytes_le)
        self.assertEqual(header_sum(raw[:24]), 0)
        self.assertEqual((raw[17], raw[18], raw[19], raw[23]), (0xAA, 0x07, 0x00, 0xF8))
        self.assertEqual(int.from_bytes(raw[20:23], "little"), len(raw))
        # DXE_DEPEX (4 + 36 bytes), PE32 (4 + 9), 3 pad bytes, USER_INTERFACE "Drv\0" in UCS-2.
        body = raw[24:]
        self.assertEqual(body[:4], bytes([40, 0, 0, 0x13]))
        self.assertEqual(body[40:44], bytes([13, 0, 0, 0x10]))
        self.assertEqual(body[44:53], pe32)
        self.assertEqual(body[53:56], b"\0\0\0")
        self.assertEqual(body[56:], bytes([12, 0, 0, 0x15]) + "Drv\0".encode("utf-16-le"))

    def test_before_and_true(self):
        self.assertEqual(ffs.depex(), b"\x06\x08")
        self.assertEqual(ffs.depex(before=NAME), b"\x00" + uuid.UUID(NAME).bytes_le + b"\x08")


@unittest.skipUnless(os.path.isfile(STOCK), f"{STOCK} is not installed")
class StockImage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(STOCK, "rb") as handle:
            cls.stock = handle.read()
        cls.outer = volume.Volume(cls.stock)
        cls.compressed = volume.CompressedVolumes(cls.outer)
        cls.inner, cls.start = cls.compressed.dxe_volume()
        cls.files = [ffs.driver_file(NAME, b"MZ" * 3000, ffs.depex([PROTOCOL_A])),
                     ffs.driver_file("66666666-2222-3333-4444-555555555555", b"MZ", ffs.depex())]
        cls.image = firmware_image.image_with(cls.stock, cls.files)

    def test_stock_files_obey_the_checksum_rules(self):
        for holder in (self.outer, self.inner):
            for entry in holder.files:
                header = bytes(holder.data[entry.offset:entry.offset + 24])
                self.assertEqual(header_sum(header), 0, entry.name)
                self.assertEqual((header[17], header[23]), (0xAA, 0xF8), entry.name)

    def test_files_added_and_everything_else_kept(self):
        self.assertEqual(len(self.image), len(self.stock))
        outer = volume.Volume(self.image)
        self.assertEqual(self.image[len(outer.data):], self.stock[len(outer.data):])
        compressed = volume.CompressedVolumes(outer)
        payload_size = int.from_bytes(compressed.entry.body[compressed.section_start + 24:][5:13],
                                      "little")
        self.assertEqual(payload_size, len(compressed.data))
        self.assertEqual(len(compressed.data), len(self.compressed.data))
        inner, start = compressed.dxe_volume()
        self.assertEqual(start, self.start)
        old = len(self.inner.files)
        self.assertEqual([f.name for f in inner.files[:old]], [f.name for f in self.inner.files])
        self.assertEqual(inner.data[:self.inner.end_of_files],
                         self.inner.data[:self.inner.end_of_files])
        for entry, raw in zip(inner.files[old:], self.files):
            self.assertEqual(entry.offset % 8, 0)
            self.assertEqual(bytes(inner.data[entry.offset:entry.offset + entry.size]), raw)
        self.assertEqual(set(inner.data[inner.end_of_files:]), {0xFF})
        # Everything of the decoded section outside the DXE volume is as it was.
        end = start + len(inner.data)
        self.assertEqual(compressed.data[:start], self.compressed.data[:start])
        self.assertEqual(compressed.data[end:], self.compressed.data[end:])

    def filler(self, size):
        """A file of exactly size bytes."""
        return ffs.ffs_file("77777777-2222-3333-4444-555555555555", ffs.FILETYPE_FREEFORM,
                            [ffs.section(ffs.SECTION_RAW, b"\0" * (size - 28))])

    def test_a_file_that_just_fits(self):
        room = len(self.inner.data) - ffs.align(self.inner.end_of_files, 8)
        full = volume.Volume(bytes(self.inner.data))
        full.add_files([self.filler(room)])
        self.assertEqual((full.end_of_files, len(full.data)), (len(self.inner.data),) * 2)
        self.assertEqual(full.files[-1].size, room)

    def test_bad_input_is_refused(self):
        too_big = self.filler(len(self.inner.data) - ffs.align(self.inner.end_of_files, 8) + 1)
        payload = bytes(self.compressed.entry.body[self.compressed.section_start + 24:
                                                   self.compressed.section_end])
        cases = {
            "truncated volume": lambda: volume.Volume(self.stock[:0x1000]),
            "no signature": lambda: volume.Volume(b"\0" * 0x100),
            "volume checksum": lambda: volume.Volume(self.stock[:50] + b"\0\0" + self.stock[52:]),
            "unknown LZMA size": lambda: volume.lzma_decode(payload[:5] + b"\xff" * 8 +
                                                            payload[13:]),
            "wrong LZMA size": lambda: volume.lzma_decode(payload[:5] + (1).to_bytes(8, "little")
                                                          + payload[13:]),
            "cut LZMA data": lambda: volume.lzma_decode(payload[:len(payload) // 2]),
            "file too big": lambda: volume.Volume(bytes(self.inner.data)).add_files([too_big]),
            "duplicate name": lambda: volume.Volume(bytes(self.inner.data)).add_files(
                [self.inner.data[self.inner.files[-1].offset:self.inner.end_of_files]]),
            "section past its file": lambda: ffs.parse_sections(b"\x10\0\0\x10" + b"\0" * 4),
        }
        for name, case in cases.items():
            with self.subTest(name):
                self.assertRaises(ffs.FormatError, case)

    def test_tool_reports_a_bad_stock_image(self):
        with tempfile.TemporaryDirectory() as folder:
            bad = os.path.join(folder, "cut.fd")
            with open(bad, "wb") as handle:
                handle.write(self.stock[:0x2000])
            images = os.path.join(folder, "images")
            os.mkdir(images)
            for name, _, _ in firmware_image.PRODUCT:
                with open(os.path.join(images, name + ".efi"), "wb") as handle:
                    handle.write(b"MZ")
            result = subprocess.run([sys.executable, firmware_image.__file__, "--images", images,
                                     "--out", os.path.join(folder, "out"), "--stock", bad],
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 1)
            self.assertTrue(result.stderr.startswith("firmware-image: "), result.stderr)
            self.assertNotIn("Traceback", result.stderr)


if __name__ == "__main__":
    unittest.main()
