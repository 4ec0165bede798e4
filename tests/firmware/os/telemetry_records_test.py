#!/usr/bin/env python3
"""The host's CPER decoder and the slow-boot rule the expectations follow: records that do not
hold together are refused with a reason, never read past their end."""
import datetime
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import telemetry_records as records  # noqa: E402

UUID = bytes(range(16))
TIME = bytes([5, 4, 3, 0, 2, 1, 27, 21])  # 2027-01-02 03:04:05


def good_record():
    text, block = records.INFO_RECORDS[1]
    cper = bytearray(records.cper_bytes(7, records.info_record(text, block), UUID))
    cper[24:32] = TIME
    return cper


def changed(offset, value, fmt="<I"):
    cper = good_record()
    struct.pack_into(fmt, cper, offset, value)
    return bytes(cper)


class Decoder(unittest.TestCase):
    def test_record_fields(self):
        cper = records.decode_cper(bytes(good_record()))
        self.assertEqual(cper.record_id, 7)
        self.assertEqual(cper.severity, 3)
        self.assertEqual(cper.time, datetime.datetime(2027, 1, 2, 3, 4, 5,
                                                      tzinfo=datetime.timezone.utc))
        self.assertEqual(cper.section_type, records.INFO_TYPES[1])
        self.assertEqual(len(cper.section), 54)
        self.assertEqual(cper.section[28:], "PciRoot(0x0)\0".encode("utf-16-le"))

    def test_malformed_records(self):
        cases = [
            ("short", bytes(good_record()[:199])),
            ("signature", changed(0, 0x52455043 + 1)),
            ("end signature", changed(6, 0)),
            ("record length", changed(20, 255)),
            ("no section", changed(10, 0, "<H")),
            ("sections beyond the record", changed(10, 3, "<H")),
            ("section offset", changed(128, 254)),
            ("section length", changed(132, 55)),
            ("month 13", changed(29, 13, "<B")),
        ]
        for name, data in cases:
            with self.subTest(name), self.assertRaises(ValueError):
                records.decode_cper(data)


class SlowBoot(unittest.TestCase):
    def test_threshold(self):
        # (average including this boot, this boot's time, slow)
        cases = [(1100, 2000, True), (1050, 1500, False), (1000, 1500, False),
                 (1000, 1501, True), (0x051EB851EB851EB9, 0, True)]
        for average, time, slow in cases:
            with self.subTest(average=average, time=time):
                self.assertEqual(records.Health(average, time, 1).slow, slow)


if __name__ == "__main__":
    unittest.main()
