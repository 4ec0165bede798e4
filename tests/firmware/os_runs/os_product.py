#!/usr/bin/python3
"""The image as a product ships it, both drivers and no stand-ins, booted to Debian's kernel:
the dispatcher runs the board driver once, Linux boots, the PTDT is the bare header (no HOB of
ours, no adapter), and without DriversConnectedProtocol no platform FVI record appears."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "os"))
sys.path.insert(0, str(HERE))
import os_machine  # noqa: E402
import os_report as report  # noqa: E402


def main():
    args = os_machine.arguments(__doc__.splitlines()[0])
    product = pathlib.Path(args.firmware).with_name("OVMF_CODE_4M.fd")
    machine = os_machine.Machine(args.work, product, args.os, args.vars)
    machine.set_task("product")
    boot = machine.boot(timeout=args.timeout)
    failures = os_machine.boot_failures(boot, args.timeout)
    folder = machine.read_folder("out/product")
    if folder is None or not (folder / "done").is_file():
        failures.append("the initramfs left no out/product/done on the disk")
        return os_machine.finish("product image", machine, failures)
    ids = report.root_table_ids((folder / "dmesg.txt").read_text(errors="replace"))
    ptdt = folder / "PTDT.bin"
    if ids is None or not ptdt.is_file():
        failures.append("the kernel shows no PTDT, or lists no root table")
    else:
        expected = bytearray(b"PTDT" + (36).to_bytes(4, "little") + b"\0\0" + ids[0] + ids[1] +
                             (5).to_bytes(4, "little") + b"MSFT" +
                             (0x0100000D).to_bytes(4, "little"))
        expected[9] = -sum(expected) & 0xFF
        if ptdt.read_bytes() != bytes(expected):
            failures.append(f"the PTDT is {ptdt.read_bytes().hex()}, expected the bare header "
                            f"{bytes(expected).hex()}")
    found, _ = report.check_dmesg(folder)
    failures += found
    records = report.structures((folder / "dmi.bin").read_bytes())
    fvi = [record for record in records if record[0] == 0xDD]
    if fvi:
        failures.append(f"{len(fvi)} type 221 records without DriversConnectedProtocol")
    return os_machine.finish("product image", machine, failures,
                             [f"boot to power-off {boot.seconds:.1f} s"])


if __name__ == "__main__":
    sys.exit(main())
