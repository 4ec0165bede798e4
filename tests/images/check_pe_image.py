#!/usr/bin/python3
"""Checks that a driver image keeps the rules firmware loaders and signing authorities enforce:
PE32+ for x86-64, the expected EFI subsystem, base relocations kept, no imports, 4 KiB section
alignment, NX_COMPAT, and no section both writable and executable."""
import sys

import pefile

IMAGE_FILE_MACHINE_AMD64 = 0x8664
IMAGE_FILE_RELOCS_STRIPPED = 0x0001
DLL_CHARACTERISTICS_NX_COMPAT = 0x0100
DLL_CHARACTERISTICS_DYNAMIC_BASE = 0x0040
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_WRITE = 0x80000000
DIRECTORY_IMPORT = 1
DIRECTORY_BASERELOC = 5
DIRECTORY_DELAY_IMPORT = 13


def check(path, subsystem):
    problems = []
    pe = pefile.PE(path, fast_load=True)
    if pe.FILE_HEADER.Machine != IMAGE_FILE_MACHINE_AMD64:
        problems.append(f"machine is {pe.FILE_HEADER.Machine:#x}, not x86-64")
    if pe.OPTIONAL_HEADER.Magic != 0x20B:
        problems.append("not PE32+")
    if pe.OPTIONAL_HEADER.Subsystem != subsystem:
        problems.append(f"subsystem {pe.OPTIONAL_HEADER.Subsystem}, expected {subsystem}")
    if pe.FILE_HEADER.Characteristics & IMAGE_FILE_RELOCS_STRIPPED:
        problems.append("relocations stripped: the image could only load at its preferred base")
    dirs = pe.OPTIONAL_HEADER.DATA_DIRECTORY
    # Code that reaches everything RIP-relative needs no fixups, and then the linker writes no
    # relocation section; any fixups there are must sit in a section the loader can read.
    relocs = dirs[DIRECTORY_BASERELOC]
    if relocs.Size:
        holder = pe.get_section_by_rva(relocs.VirtualAddress)
        if holder is None or holder.Characteristics & SCN_MEM_WRITE:
            problems.append("base relocations outside a read-only section")
    for index, name in ((DIRECTORY_IMPORT, "imports"), (DIRECTORY_DELAY_IMPORT, "delay imports")):
        if dirs[index].Size != 0:
            problems.append(f"has {name}")
    if pe.OPTIONAL_HEADER.SectionAlignment != 4096:
        problems.append(f"section alignment {pe.OPTIONAL_HEADER.SectionAlignment}, not 4096")
    flags = pe.OPTIONAL_HEADER.DllCharacteristics
    if not flags & DLL_CHARACTERISTICS_NX_COMPAT:
        problems.append("NX_COMPAT not set")
    if not flags & DLL_CHARACTERISTICS_DYNAMIC_BASE:
        problems.append("DYNAMIC_BASE not set")
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode(errors="replace")
        if section.Characteristics & SCN_MEM_WRITE and section.Characteristics & SCN_MEM_EXECUTE:
            problems.append(f"section {name} is writable and executable")
        if section.VirtualAddress % 4096:
            problems.append(f"section {name} not page aligned")
    return problems


def main():
    if len(sys.argv) < 3:
        print("usage: check_pe_image.py SUBSYSTEM IMAGE...", file=sys.stderr)
        return 2
    subsystem = int(sys.argv[1])
    failed = False
    for path in sys.argv[2:]:
        try:
            problems = check(path, subsystem)
        except (OSError, pefile.PEFormatError) as error:
            problems = [str(error)]
        for problem in problems:
            print(f"{path}: {problem}")
        failed |= bool(problems)
        if not problems:
            print(f"{path}: ok")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
