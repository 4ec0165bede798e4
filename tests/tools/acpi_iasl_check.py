#!/usr/bin/env python3
"""Exports the reference board's ACPI tables and has iasl disassemble each one: every table must
disassemble, and iasl must report no wrong checksum; the RSDP's checksums are summed here. Skips when iasl is missing.
Usage: acpi_iasl_check.py DXE_BOOT WORK_DIR"""
import os
import shutil
import subprocess
import sys

SKIP = 77


def main():
    tool, work = sys.argv[1], sys.argv[2]
    iasl = shutil.which("iasl")
    if iasl is None:
        print("SKIP: iasl is not installed (apt-get install acpica-tools)")
        return SKIP
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    subprocess.run([tool, "--export", work], check=True, capture_output=True)
    tables = os.path.join(work, "acpi")
    names = sorted(n for n in os.listdir(tables) if n.endswith(".bin"))
    failures = 0
    for needed in ("RSDP.bin", "XSDT.bin", "PTDT.bin"):
        if needed not in names:
            print(f"FAIL: {needed} was not exported")
            failures += 1
    # iasl -d takes description tables only; the RSDP's two checksums are checked here.
    with open(os.path.join(tables, "RSDP.bin"), "rb") as f:
        rsdp = f.read()
    if rsdp[:8] != b"RSD PTR " or sum(rsdp[:20]) % 256 or sum(rsdp) % 256:
        print("FAIL: the RSDP's signature or checksums are wrong")
        failures += 1
    for name in names:
        if name == "RSDP.bin":
            continue
        run = subprocess.run([iasl, "-d", name], cwd=tables, capture_output=True, text=True)
        text = run.stdout + run.stderr
        dsl = os.path.join(tables, name[:-4] + ".dsl")
        if run.returncode != 0 or not os.path.exists(dsl):
            print(f"FAIL: iasl -d {name} exited {run.returncode}:\n{text}")
            failures += 1
        elif "checksum" in text.lower() and "incorrect" in text.lower():
            print(f"FAIL: iasl finds the checksum of {name} wrong:\n{text}")
            failures += 1
        else:
            print(f"ok: {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
