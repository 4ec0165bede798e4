#!/usr/bin/python3
"""The board driver's processor and cache records on stock firmware, decoded by dmidecode.

The companion's HOB list carries two cache HOBs and one processor HOB of processor 0, and a
cache HOB whose string set never ends inside it. After the run the companion writes every
SMBIOS structure the firmware lists to the disk as a dmidecode dump; dmidecode must decode it
without a warning, show one type-7 record per sound cache HOB and one type-4 record whose cache
handles name them, and nothing of the broken HOB. The firmware's SMBIOS protocol is version
2.8 here, so the cache records take the short form of 19 bytes."""
import pathlib
import re
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import stock_machine as stock  # noqa: E402

# What the HOBs say, in dmidecode's words for the SMBIOS values.
L1_CACHE = ["DMI type 7, 19 bytes", "Socket Designation: Companion L1",
            "Configuration: Enabled, Not Socketed, Level 1", "Operational Mode: Write Back",
            "Location: Internal", "Installed Size: 48 kB", "Maximum Size: 48 kB",
            "Installed SRAM Type: Synchronous", "Error Correction Type: Single-bit ECC",
            "System Type: Data", "Associativity: 12-way Set-associative"]
L2_CACHE = ["DMI type 7, 19 bytes", "Socket Designation: Companion L2",
            "Configuration: Enabled, Not Socketed, Level 2", "Installed Size: 1280 kB",
            "System Type: Unified", "Associativity: 8-way Set-associative"]
PROCESSOR = ["DMI type 4, 48 bytes", "Socket Designation: U3E1", "Type: Central Processor",
             "Family: Core i7", "Manufacturer: Companion Vendor", "ID: EA 06 09 00 FF FB EB BF",
             "Version: Companion Processor", "Voltage: 1.1 V", "External Clock: 100 MHz",
             "Max Speed: 4700 MHz", "Current Speed: 3600 MHz", "Status: Populated, Enabled",
             "Upgrade: Other", "L3 Cache Handle: Not Provided",
             "Serial Number: To Be Filled By O.E.M.", "Asset Tag: To Be Filled By O.E.M.",
             "Part Number: To Be Filled By O.E.M.", "Core Count: 8", "Core Enabled: 8",
             "Thread Count: 16", "64-bit capable", "Multi-Core", "Hardware Thread",
             "Execute Protection", "Enhanced Virtualization", "Power/Performance Control"]
WARNINGS = re.compile(r"invalid|broken|out of spec|bad checksum|wrong|truncated", re.IGNORECASE)


def records(text: str) -> list:
    """dmidecode's output cut into one block per structure."""
    return ["Handle " + block for block in text.split("\nHandle ")[1:]]


def one_record(blocks, designation: str, expected) -> tuple:
    """(handle, failures) of the one record with the designation and every expected line."""
    found = [block for block in blocks if f"\tSocket Designation: {designation}\n" in block]
    if len(found) != 1:
        return None, [f"dmidecode shows {len(found)} records of \"{designation}\", expected one"]
    heading, *rest = found[0].splitlines()
    lines = {line.strip() for line in rest}
    missing = [line for line in expected
               if line not in lines and not (line.startswith("DMI type") and line in heading)]
    handle = heading.split(",", 1)[0].removeprefix("Handle ")
    return handle, [f"\"{designation}\" lacks \"{line}\"" for line in missing]


def check_records(machine: stock.Machine) -> list:
    dump = machine.read_file("smbios.bin")
    if not dump:
        return ["the companion left no SMBIOS dump on the disk"]
    path = machine.work / "smbios.bin"
    path.write_bytes(dump)
    result = subprocess.run(["dmidecode", "--from-dump", str(path)], capture_output=True,
                            text=True)
    (machine.work / "dmidecode.txt").write_text(result.stdout + result.stderr)
    failures = []
    if result.returncode != 0 or result.stderr.strip() or WARNINGS.search(result.stdout):
        failures.append(f"dmidecode complained ({result.returncode}): {result.stderr.strip()} "
                        f"{[line for line in result.stdout.splitlines() if WARNINGS.search(line)]}")
    blocks = records(result.stdout)
    l1, found = one_record(blocks, "Companion L1", L1_CACHE)
    failures += found
    l2, found = one_record(blocks, "Companion L2", L2_CACHE)
    failures += found
    _, found = one_record(blocks, "U3E1", PROCESSOR + [f"L1 Cache Handle: {l1}",
                                                       f"L2 Cache Handle: {l2}"])
    failures += found
    if "UNEND" in result.stdout or "UNEND".encode() in dump:
        failures.append("a record came of the cache HOB whose string set does not end")
    return failures


def main() -> int:
    args = stock.arguments(__doc__.splitlines()[0])
    if shutil.which("dmidecode") is None:
        sys.exit("stock firmware: dmidecode is missing (./dxe setup installs it)")
    machine = stock.Machine(args.work, args.images)
    machine.put_standard_images()
    commands = stock.load_and_run_commands()
    commands[-1:-1] = ["companion.efi smbios-dump"]
    boot = machine.boot(commands, timeout=args.timeout)
    failures = stock.powered_off(boot, args.timeout) + stock.drivers_loaded(boot)
    failures += stock.companion_passed(boot) + check_records(machine)
    return stock.finish("SMBIOS", [boot], failures)


if __name__ == "__main__":
    sys.exit(stock.run_main("SMBIOS", main))
