#!/usr/bin/env python3
"""Writes the seed inputs of processor_cache_hob_fuzz into corpus/processor_cache_hob (see the
fuzzer's header for the input format)."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "processor_cache_hob")


def hob(kind, data):
    return bytes([kind, len(data)]) + data


def cache(processor, level_bits, strings):
    fields = bytes([1, 0x80 | level_bits, 1, 0, 3, 0, 3, 0x20, 0, 0x20, 0, 0, 5, 4, 7,
                    0, 0, 3, 0, 0, 0, 3, 0])
    return struct.pack("<HH", processor, 0xEEEE) + fields + strings


def processor(index, manufacturer_first, version_first, strings):
    fixed = struct.pack("<HHBHBQBBHHHBBHHHH", 0xBBAA, index, 3, 0x01C6, manufacturer_first,
                        0x8877665544332211, version_first, 0x8B, 100, 5000, 3000, 0x41, 0x3F,
                        0x110, 0x108, 0x220, 0xFC)
    return fixed + strings


SEEDS = {
    "seed_both_v32": bytes([3]) + hob(0, cache(0, 0, b"L1\0\0")) + hob(0, cache(0, 2, b"\0\0"))
    + hob(1, processor(0, 1, 0, b"Intel\0Core\0")),
    "seed_short_form": bytes([1]) + hob(0, cache(1, 1, b"L2\0\0"))
    + hob(1, processor(1, 0, 1, b"Core\0Intel\0")),
    "seed_unclosed_strings": bytes([3]) + hob(0, cache(0, 0, b"L1\0"))
    + hob(1, processor(0, 1, 0, b"Intel\0Co")),
    "seed_cut_lengths": bytes([3]) + hob(2, cache(0, 0, b"L1\0\0")) + hob(3, processor(0, 1, 0, b"A\0")),
    "seed_pool_failure": bytes([0x23]) + hob(0, cache(0, 0, b"L1\0\0")) + hob(0, cache(0, 1, b"\0\0"))
    + hob(1, processor(0, 0, 0, b"")),
}

for name, data in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(data)
