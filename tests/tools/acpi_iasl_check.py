#!/usr/bin/env python3
"""Exports the reference board's ACPI tables and reads them with the field's tools: iasl -d
disassembles every description table without a wrong checksum; acpixtract -a splits
acpi/acpidump.txt into the same tables byte for byte, and iasl -d disassembles those too. The RSDP,
which iasl does not take, is checked here: its checksums and its pointer to the root table.
Skips when acpica-tools is missing.
Usage: acpi_iasl_check.py DXE_BOOT WORK_DIR"""
import os
import re
import shutil
import struct
import subprocess
import sys

SKIP = 77


def disassemble(iasl, folder, name):
    """A failure message, or None when iasl -d made the .dsl without a checksum complaint."""
    run = subprocess.run([iasl, "-d", name], cwd=folder, capture_output=True, text=True)
    text = run.stdout + run.stderr
    if run.returncode != 0 or not os.path.exists(os.path.join(folder, name.rsplit(".", 1)[0] + ".dsl")):
        return f"iasl -d {name} exited {run.returncode}:\n{text}"
    if "checksum" in text.lower() and "incorrect" in text.lower():
        return f"iasl finds the checksum of {name} wrong:\n{text}"
    return None


def main():
    tool, work = sys.argv[1], sys.argv[2]
    iasl, acpixtract = shutil.which("iasl"), shutil.which("acpixtract")
    if iasl is None or acpixtract is None:
        print("SKIP: iasl or acpixtract is not installed (apt-get install acpica-tools)")
        return SKIP
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    export = os.path.join(work, "export")
    subprocess.run([tool, "--export", export], check=True, capture_output=True)
    tables = os.path.join(export, "acpi")
    names = sorted(n for n in os.listdir(tables) if n.endswith(".bin"))
    failures = []
    for needed in ("RSDP.bin", "XSDT.bin", "PTDT.bin", "acpidump.txt"):
        if not os.path.exists(os.path.join(tables, needed)):
            failures.append(f"{needed} was not exported")

    with open(os.path.join(tables, "RSDP.bin"), "rb") as f:
        rsdp = f.read()
    if rsdp[:8] != b"RSD PTR " or sum(rsdp[:20]) % 256 or sum(rsdp) % 256:
        failures.append("the RSDP's signature or checksums are wrong")
    for name in names:
        if name != "RSDP.bin":
            problem = disassemble(iasl, tables, name)
            failures += [problem] if problem else []
            print(f"{'FAIL' if problem else 'ok'}: iasl -d {name}")

    # The acpidump text: acpixtract gives back every exported table, and iasl reads what it gives.
    extracted = os.path.join(work, "extracted")
    os.makedirs(extracted)
    dump = os.path.join(tables, "acpidump.txt")
    run = subprocess.run([acpixtract, "-a", dump], cwd=extracted, capture_output=True, text=True)
    if run.returncode != 0:
        failures.append(f"acpixtract -a acpidump.txt exited {run.returncode}:\n{run.stdout}{run.stderr}")
    for name in names:
        dat = os.path.join(extracted, name[:-4].lower() + ".dat")
        if not os.path.exists(dat):
            failures.append(f"acpixtract gave no {os.path.basename(dat)}")
            continue
        with open(dat, "rb") as a, open(os.path.join(tables, name), "rb") as b:
            if a.read() != b.read():
                failures.append(f"{os.path.basename(dat)} differs from {name}")
        if name != "RSDP.bin":
            problem = disassemble(iasl, extracted, os.path.basename(dat))
            failures += [problem] if problem else []
        print(f"ok: acpixtract {os.path.basename(dat)}")
    with open(dump) as f:
        text = f.read()
    found = re.search(r"^XSDT @ 0x([0-9A-F]{16})$", text, re.M)
    if not found or int(found.group(1), 16) != struct.unpack_from("<Q", rsdp, 24)[0]:
        failures.append("the dump's XSDT address is not the one the RSDP gives")

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
