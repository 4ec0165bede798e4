#!/usr/bin/python3
"""Writes the MTRR fuzzer's seed inputs into corpus/mtrr_image/: a client board's registers with
an update of each kind, the ready-to-boot recomputation, and calculation maps."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "mtrr_image")
GiB, MiB = 1 << 30, 1 << 20
WIDTH = 39
ADDRESS_MASK = (1 << WIDTH) - 4096


def pair(base, length, kind):
    return struct.pack("<QQ", base | kind, (~(length - 1) & ADDRESS_MASK) | 0x800)


def registers(pairs, default=0xC00, vcnt=10):
    fixed = struct.pack("<Q", 0x0606060606060606) * 11
    body = b"".join(pairs) + b"\0" * 16 * (32 - len(pairs))
    return fixed + body + b"\0" * 16 * 32 + struct.pack("<Q", default)


def header(vcnt, width, kind, mode, base=0, length=0):
    return bytes([vcnt, width, kind, mode]) + struct.pack("<QQ", base, length)


def main():
    os.makedirs(OUT, exist_ok=True)
    board = [pair(0, 2 * GiB, 6), pair(4 * GiB, 4 * GiB, 6), pair(0xFF000000, 16 * MiB, 5),
             pair(0xA0000000, 256 * MiB, 1)]
    seeds = {
        "seed_update_uc": header(10, WIDTH, 0, 0, 0xA0000000, 256 * MiB) + registers(board),
        "seed_update_fixed": header(10, WIDTH, 0, 0, 0xA0000, 0x20000) + registers(board),
        "seed_update_wt": header(4, WIDTH, 4, 0, 2 * GiB, 256 * MiB) + registers(board),
        "seed_update_many_pairs": header(40, WIDTH, 6, 0, 8 * GiB, 8 * GiB) + registers(board),
        "seed_recompute": header(10, WIDTH, 0, 1) + registers(board),
        "seed_recompute_garbage": header(33, 52, 0, 1) + bytes(range(256)) * 3,
        "seed_calculate": header(8, 26, 0, 2)
        + b"".join(struct.pack("<HB", pages, kind) for pages, kind in
                   [(255, 0), (0x7FFF, 4), (3, 0), (0x1000, 4), (1, 2), (0xFFFF, 0)]),
        "seed_calculate_alternating": header(32, 27, 4, 2)
        + b"".join(struct.pack("<HB", 0, k % 2 * 4) for k in range(66)),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
