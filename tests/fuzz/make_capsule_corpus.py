#!/usr/bin/python3
"""Writes seed inputs for the capsule fuzzers into corpus/capsule_file/ and
corpus/capsule_directory/: well-formed capsules and listings and the malformed shapes that
matter. It replaces the seeds it owns (seed_*) and leaves the inputs the fuzzers found alone."""

import os
import struct
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
FMP = "6DCBD5ED-E82D-4C44-BDA1-7194199AD92A"
WRAPPER = "69585D92-B50A-4AD7-B265-2EB1AE066574"
TYPE = "11111111-2222-3333-4444-555555555555"


def guid(text):
    return uuid.UUID(text).bytes_le


def capsule(kind, body):
    return guid(kind) + struct.pack("<III", 28, 0, 28 + len(body)) + body


def payload(version, image, code=b"", instance=0):
    header = struct.pack("<I", version) + guid(TYPE) + bytes([1, 0, 0, 0])
    header += struct.pack("<II", len(image), len(code))
    if version >= 2:
        header += struct.pack("<Q", instance)
    if version >= 3:
        header += struct.pack("<Q", 0)
    return header + image + code


def fmp_body(drivers, payloads, offsets=None):
    items = drivers + payloads
    body_start = 8 + 8 * len(items)
    places, at = [], body_start
    for item in items:
        places.append(at)
        at += len(item)
    offsets = places if offsets is None else offsets
    head = struct.pack("<IHH", 1, len(drivers), len(payloads))
    return head + b"".join(struct.pack("<Q", o) for o in offsets) + b"".join(items)


def entry(name, attribute=0, size=100):
    text = (name + "\0").encode("utf-16-le")
    record = struct.pack("<QQQ", 80 + len(text), size, size) + b"\0" * 48
    return record + struct.pack("<Q", attribute) + text


def read(record, reported=None, returned=None):
    first = len(record) if reported is None else reported
    second = len(record) if returned is None else returned
    return struct.pack("<HH", first, second) + record


def file_seeds():
    image = b"IMAGE-BYTES-0123"
    both = 2 | (2 << 2)  # progress display, two instances
    return {
        "v1": bytes([both]) + capsule(FMP, fmp_body([], [payload(1, image, b"CODE")])),
        "v2_backup": bytes([both | 1]) + capsule(FMP, fmp_body([], [payload(2, image, b"", 1)])),
        "v3_two": bytes([both]) + capsule(FMP, fmp_body([], [payload(3, image), payload(2, image)])),
        "driver": bytes([both]) + capsule(FMP, fmp_body([b"MZ\0\0"], [payload(2, image)])),
        "wrapped": bytes([both]) + capsule(WRAPPER, capsule(FMP, fmp_body([], [payload(2, image)]))),
        "bad_offsets": bytes([both]) + capsule(FMP, fmp_body([b"MZ"], [payload(2, image)] * 2,
                                                              [32, 500, 480])),
        "other": bytes([0]) + capsule(TYPE, b"\1\2\3\4"),
    }


def directory_seeds():
    listing = [entry("."), entry("..", 0x10), entry("b.cap"), entry("A.cap"), entry("a.bin"),
               entry("sub", 0x10), entry("hidden.cap", 0x02), entry("fw.old.cap")]
    return {
        "listing": b"".join(read(e) for e in listing),
        "no_nul": read(entry("x.cap")[:-2]),
        "short": read(b"\0" * 40),
        "returns_more": read(entry("big.cap"), returned=400),
    }


def write(name, seeds):
    folder = os.path.join(HERE, "corpus", name)
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        if old.startswith("seed_"):
            os.remove(os.path.join(folder, old))
    for key, data in seeds.items():
        with open(os.path.join(folder, "seed_" + key), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    write("capsule_file", file_seeds())
    write("capsule_directory", directory_seeds())
