#!/usr/bin/python3
"""Makes what the other firmware-image runs start from: the kernel (its package downloaded once
into the build folder) and the initramfs, and a variable store in which one boot of the test
image through the shell adds Debian's kernel, with its command line, as the first boot option; a
second boot must then reach the kernel by itself and power off from the initramfs."""
import pathlib
import shutil
import struct
import subprocess
import sys

OS_SOURCES = pathlib.Path(__file__).resolve().parent.parent / "os"
sys.path.insert(0, str(OS_SOURCES))
import os_machine  # noqa: E402


def main():
    args = os_machine.arguments(__doc__.splitlines()[0])
    os_folder = pathlib.Path(args.os)
    made = subprocess.run([sys.executable, str(OS_SOURCES / "make_os.py"),
                           "--cache", str(os_folder / "kernel-package"), "--out", str(os_folder)])
    if made.returncode != 0:
        return os_machine.finish("boot option", None, ["the kernel and initramfs were not made"])
    machine = os_machine.Machine(args.work, args.firmware, args.os)
    setup = machine.add_boot_option(args.timeout)
    failures = os_machine.boot_failures(setup, args.timeout)
    machine.set_task("boot-option")
    linux = machine.boot(timeout=args.timeout)
    failures += os_machine.boot_failures(linux, args.timeout)
    folder = machine.read_folder("out/boot-option")
    health = None
    if folder is None or not (folder / "done").is_file():
        failures.append("the kernel's initramfs left no out/boot-option/done on the disk")
    else:
        health_file = folder / "efivars" / os_machine.MOTHERBOARD_HEALTH
        health = health_file.read_bytes() if health_file.is_file() else None
        # The setup stand-in's first value (1000 ns over 9 boots, A1 to A6 after) folded once
        # with the kernel's ExitBootServices: the shell's boot never exits boot services.
        first = struct.pack("<IQH", 7, 1000, 9) + bytes([0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6])
        expected = os_machine.health_after(first)
        if health != expected:
            failures.append(f"\"MotherBoardHealth\" through efivarfs is "
                            f"{health.hex() if health else None}, expected {expected.hex()}")
    notes = [f"shell boot {setup.seconds:.1f} s, kernel boot to power-off {linux.seconds:.1f} s"]
    if not failures:
        pathlib.Path(args.vars).parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(machine.vars, args.vars)
        (pathlib.Path(args.vars).parent / "health.bin").write_bytes(health)
    return os_machine.finish("boot option", machine, failures, notes)


if __name__ == "__main__":
    sys.exit(main())
