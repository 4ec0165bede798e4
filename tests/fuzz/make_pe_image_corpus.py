#!/usr/bin/python3
"""Remakes the seeds of the PE32+ loader fuzzer from a built sample driver image: the image
itself, cut short in its headers and in its sections, and with single bits flipped in the file
header, the optional header, the section table and the relocation block.
Usage: make_pe_image_corpus.py IMAGES_DIR CORPUS_DIR"""
import pathlib
import struct
import sys


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    image = (pathlib.Path(sys.argv[1]) / "FmpSampleDxe.efi").read_bytes()
    out = pathlib.Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    optional = pe + 24
    sections = optional + struct.unpack_from("<H", image, pe + 20)[0]
    reloc_rva = struct.unpack_from("<I", image, optional + 112 + 5 * 8)[0]
    reloc_file = None
    for index in range(struct.unpack_from("<H", image, pe + 6)[0]):
        va, raw_size, raw = struct.unpack_from("<III", image, sections + 40 * index + 12)
        if va <= reloc_rva < va + raw_size:
            reloc_file = raw + reloc_rva - va
    seeds = {
        "seed_sample": image,
        "seed_cut_in_headers": image[:sections + 20],
        "seed_cut_in_sections": image[:len(image) // 2],
    }
    flips = {
        "seed_flip_machine": (pe + 5, 0x01),
        "seed_flip_image_size": (optional + 58, 0x80),
        "seed_flip_section_flags": (sections + 36 + 3, 0x80),  # .text writable too
        "seed_flip_raw_offset": (sections + 40 + 22, 0x10),
    }
    if reloc_file is not None:
        flips["seed_flip_relocation_size"] = (reloc_file + 4, 0x40)
        flips["seed_flip_relocation_type"] = (reloc_file + 9, 0x10)
    for name, (offset, bit) in flips.items():
        data = bytearray(image)
        data[offset] ^= bit
        seeds[name] = bytes(data)
    for name, data in seeds.items():
        (out / name).write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
