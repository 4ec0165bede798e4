#!/usr/bin/python3
"""One boot of the test firmware image with a TPM (swtpm) to Debian's kernel, which reads what
the drivers published and leaves it on the disk: SMBIOS (decoded by dmidecode), the PTDT byte
for byte, the MTRRs, the TPM's event log replayed to PCR 7, "MotherBoardHealth" as the kernel's
ExitBootServices left it, the HwErrRec#### records decoded as CPER, and the kernel's own
messages."""
import datetime
import pathlib
import re
import struct
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "os"))
sys.path.insert(0, str(HERE.parent / "runs"))
sys.path.insert(0, str(HERE.parent))
import mtrr_map  # noqa: E402
import os_machine  # noqa: E402
import smbios_dmidecode as smbios  # noqa: E402
import telemetry_records  # noqa: E402
import tpm_dma_measurement as tpm  # noqa: E402

# The fixture HOBs' SMBIOS structures, whole (handle bytes not compared), and the FVI records
# their FVI HOBs become: type 0xDD, length 5 + 7 x count, the count, entries and strings copied.
OEM_STRINGS = bytes([0x0B, 0x05, 0, 0, 0x02]) + b"Companion OEM one\0Companion OEM two\0\0"
OEM_NO_STRINGS = bytes([0xC8, 0x08, 0, 0, 0x12, 0x34, 0x56, 0x78, 0, 0])
FVI_EMPTY = bytes([0xDD, 0x05, 0, 0, 0x00, 0x00, 0x00])
FVI_TWO = (bytes([0xDD, 0x13, 0, 0, 0x02, 0x01, 0x02, 0x01, 0x02, 0x03, 0x56, 0x04,
                  0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF]) + b"FVI one\0v1.2.3\0FVI two\0\0")
# The board's own FVI record: twelve entries; Platform Version 0.7.0.0 and Client Silicon
# Version 0.2.0.15 are constants; these names are among its strings.
PLATFORM_FVI_NAMES = [b"Lan Phy Version", b"Sensor Firmware Version", b"Debug Mode Status",
                      b"Performance Mode Status", b"Debug Use USB(Disabled:Serial)",
                      b"ICC Overclocking Version", b"UNDI Version", b"EC FW Version",
                      b"GOP Version", b"Cedar Vale Version", b"Platform Version",
                      b"Client Silicon Version"]

# What the machine's MTRRs describe on q35 with 512 MiB and a 40-bit address space: UC over
# [2 GiB, 4 GiB) and [896 GiB, 1 TiB), write-back elsewhere; the board driver has nothing to
# change here, so its ready-to-boot load writes this map again.
GIB = 1 << 30
EXPECTED_MAP = [(0, 2 * GIB, mtrr_map.WB), (2 * GIB, 4 * GIB, mtrr_map.UC),
                (4 * GIB, 896 * GIB, mtrr_map.WB), (896 * GIB, 1024 * GIB, mtrr_map.UC)]
MTRR_LINE = re.compile(r"^reg(\d+): base=(0x[0-9a-f]+) .*size=\s*(\d+)([MG])B.*: (\w[\w-]*)$")
PROC_TYPES = {"uncachable": mtrr_map.UC, "write-combining": mtrr_map.WC,
              "write-through": mtrr_map.WT, "write-protect": mtrr_map.WP,
              "write-back": mtrr_map.WB}
ROOT_TABLE = re.compile(r"ACPI: [XR]SDT 0x[0-9A-F]+ [0-9A-F]+ \(v\d\d (.{6}) (.{8}) ")
ACPI_COMPLAINT = re.compile(r"ACPI BIOS (Warning|Error)|Incorrect checksum|[Ii]nvalid .*length"
                            r"|ACPI Error|ACPI Warning")


def structures(table):
    """Every SMBIOS structure of the table, whole, in order; stops at a structure that runs past
    the table."""
    found = []
    offset = 0
    while offset + 4 <= len(table):
        length = table[offset + 1]
        end = table.find(b"\0\0", offset + length)
        if length < 4 or end < 0:
            break
        found.append(table[offset:end + 2])
        if table[offset] == 127:
            break
        offset = end + 2
    return found


def without_handle(record):
    return record[:2] + b"\0\0" + record[4:]


def dmidecode_dump(folder):
    """A dmidecode dump: the entry point pointing at offset 0x20, the table behind it."""
    entry = bytearray((folder / "smbios_entry_point.bin").read_bytes())
    table = (folder / "dmi.bin").read_bytes()
    if entry[:4] == b"_SM_" and len(entry) >= 0x1F:
        struct.pack_into("<I", entry, 0x18, 0x20)
        entry[0x15] = 0
        entry[0x15] = -sum(entry[0x10:0x1F]) & 0xFF
        entry[4] = 0
        entry[4] = -sum(entry[:entry[5]]) & 0xFF
    elif entry[:5] == b"_SM3_" and len(entry) >= 24:
        struct.pack_into("<Q", entry, 0x10, 0x20)
        entry[5] = 0
        entry[5] = -sum(entry[:entry[6]]) & 0xFF
    else:
        raise ValueError("no SMBIOS entry point the host can read")
    return bytes(entry) + bytes(0x20 - len(entry)) + table


def check_smbios(folder, work):
    failures = []
    try:
        dump = dmidecode_dump(folder)
    except (OSError, ValueError) as error:
        return [f"SMBIOS from the OS: {error}"]
    path = work / "smbios-dump.bin"
    path.write_bytes(dump)
    result = subprocess.run(["dmidecode", "--from-dump", str(path)], capture_output=True,
                            text=True)
    (work / "dmidecode.txt").write_text(result.stdout + result.stderr)
    if result.returncode != 0 or result.stderr.strip() or smbios.WARNINGS.search(result.stdout):
        failures.append(f"dmidecode complained ({result.returncode}): {result.stderr.strip()}")
    blocks = smbios.records(result.stdout)
    l1, found = smbios.one_record(blocks, "Companion L1", smbios.L1_CACHE)
    failures += found
    l2, found = smbios.one_record(blocks, "Companion L2", smbios.L2_CACHE)
    failures += found
    _, found = smbios.one_record(blocks, "U3E1", smbios.PROCESSOR + [
        f"L1 Cache Handle: {l1}", f"L2 Cache Handle: {l2}"])
    failures += found
    table = (folder / "dmi.bin").read_bytes()
    records = [without_handle(record) for record in structures(table)]
    for name, expected in (("OEM strings", OEM_STRINGS), ("OEM type 200", OEM_NO_STRINGS),
                           ("FVI without entries", FVI_EMPTY), ("FVI with two entries", FVI_TWO)):
        count = records.count(expected)
        if count != 1:
            failures.append(f"SMBIOS holds {count} records \"{name}\" as the HOB gives it, "
                            "expected one")
    for text in (b"CUT", b"UNEND"):
        if text in table:
            failures.append(f"SMBIOS holds \"{text.decode()}\", from a HOB that must be skipped")
    platform = [r for r in records if r[0] == 0xDD and r[1] == 89 and r[4] == 12]
    if len(platform) != 1:
        failures.append(f"{len(platform)} platform FVI records (type 221, length 89, twelve "
                        "entries), expected one: DriversConnectedProtocol was not installed?")
    else:
        record = platform[0]
        strings = record[89:].split(b"\0")
        for name in PLATFORM_FVI_NAMES:
            if name not in strings:
                failures.append(f"the platform FVI record lacks the name \"{name.decode()}\"")
        for index, version in ((10, bytes([0, 7, 0, 0, 0])), (11, bytes([0, 2, 0, 15, 0]))):
            entry = record[5 + 7 * index:5 + 7 * index + 7]
            if entry[2:] != version:
                failures.append(f"platform FVI entry {index} holds version {entry[2:].hex()}, "
                                f"expected {version.hex()}")
    return failures


def root_table_ids(dmesg):
    """The OEM ID and OEM table ID of the root table, as the kernel lists the tables."""
    match = ROOT_TABLE.search(dmesg)
    return (match.group(1).encode("ascii"), match.group(2).encode("ascii")) if match else None


def health_of(vars_file):
    """This boot's "MotherBoardHealth" values: the boot option's run left the value before."""
    before = (pathlib.Path(vars_file).parent / "health.bin").read_bytes()
    average, count = struct.unpack_from("<QH", os_machine.health_after(before), 4)
    return telemetry_records.Health(average, os_machine.STAND_IN_BOOT_TIME, count)


def check_ptdt(folder, health):
    ptdt = folder / "PTDT.bin"
    if not ptdt.is_file():
        return ["the kernel shows no PTDT in /sys/firmware/acpi/tables"]
    ids = root_table_ids((folder / "dmesg.txt").read_text(errors="replace"))
    if ids is None:
        return ["the kernel lists no XSDT or RSDT"]
    got = ptdt.read_bytes()
    expected = telemetry_records.ptdt(*ids, health)
    if got != expected:
        return [f"the PTDT the kernel shows ({len(got)} bytes) is not the expected one "
                f"({len(expected)} bytes):\n  got      {got.hex()}\n  expected {expected.hex()}"]
    return []


def check_dmesg(folder):
    lines = (folder / "dmesg.txt").read_text(errors="replace").splitlines()
    complaints = [line for line in lines if ACPI_COMPLAINT.search(line)]
    failures = [f"the kernel complains about ACPI: {line}" for line in complaints]
    mtrr = [line for line in lines if "mtrr" in line.lower() or "MTRR" in line]
    return failures, mtrr


def proc_mtrr_map(text):
    """The map /proc/mtrr describes over a 40-bit space, with write-back as the default type
    (the kernel lists only the variable pairs)."""
    processor = mtrr_map.Processor(default=0xC00 | mtrr_map.WB)
    width = 40
    for line in text.splitlines():
        match = MTRR_LINE.match(line.strip())
        if not match:
            raise ValueError(f"/proc/mtrr line not understood: {line}")
        index, base, size, unit, kind = match.groups()
        size = int(size) << (20 if unit == "M" else 30)
        mask = ((1 << width) - size) | 0x800
        processor.pairs[int(index)] = (int(base, 16) | PROC_TYPES[kind], mask)
    processor.capabilities = max(processor.pairs, default=-1) + 1
    return mtrr_map.memory_map(processor, width, with_fixed=False)


def check_mtrr(folder):
    text = (folder / "mtrr.txt").read_text()
    try:
        got = proc_mtrr_map(text)
    except (ValueError, KeyError) as error:
        return [str(error)]
    if got != EXPECTED_MAP:
        return [f"/proc/mtrr describes {mtrr_map.describe(got)}, expected "
                f"{mtrr_map.describe(EXPECTED_MAP)}"]
    return []


def check_tpm(folder):
    log = folder / "eventlog.bin"
    if not log.is_file():
        return ["the kernel shows no TPM event log"], []
    failures = tpm.eventlog_tool(log)
    try:
        sizes, events = tpm.parse_log(log.read_bytes())
    except (ValueError, KeyError, struct.error) as error:
        return failures + [f"the kernel's event log does not parse: {error}"], []
    dma = [event for event in events if event[3] == tpm.DMA_TEXT]
    if len(dma) != 1 or dma[0][:2] != (7, tpm.EV_EFI_ACTION):
        failures.append(f"the kernel's log holds {len(dma)} events \"DMA Protection Disabled\", "
                        "expected one EV_EFI_ACTION in PCR 7")
    notes = []
    for algorithm, size in sizes.items():
        name = tpm.HASHES.get(algorithm)
        bank = folder / "pcr7" / name if name else None
        if bank is None or not bank.is_file():
            failures.append(f"the kernel shows no PCR 7 of bank {algorithm:#x}")
            continue
        reported = bytes.fromhex(bank.read_text().strip())
        expected = tpm.replay(events, 7, algorithm, size)
        if reported != expected:
            failures.append(f"PCR 7 ({name}) reads {reported.hex()}, the log replays to "
                            f"{expected.hex()}")
        else:
            notes.append(f"PCR 7 {name} replayed from {sum(1 for e in events if e[0] == 7)} "
                         "events")
    return failures, notes


def check_health(folder, vars_file):
    """"MotherBoardHealth" as the kernel reads it: the value the boot option's run left, folded
    once more with this boot's time by the handler the kernel's ExitBootServices ran."""
    before = pathlib.Path(vars_file).parent / "health.bin"
    got = folder / "efivars" / os_machine.MOTHERBOARD_HEALTH
    if not got.is_file():
        return ["no \"MotherBoardHealth\" through efivarfs"]
    expected = os_machine.health_after(before.read_bytes())
    if got.read_bytes() != expected:
        return [f"\"MotherBoardHealth\" through efivarfs is {got.read_bytes().hex()}, "
                f"expected {expected.hex()}"]
    return []


def main():
    args = os_machine.arguments(__doc__.splitlines()[0])
    for tool, package in (("dmidecode", "dmidecode"), ("tpm2_eventlog", "tpm2-tools")):
        os_machine.need(tool, package)
    machine = os_machine.Machine(args.work, args.firmware, args.os, args.vars)
    machine.set_task("report")
    swtpm, qemu_tpm = os_machine.start_tpm(machine.work)
    # The clock the records' time stamps come from is the host's, whole seconds.
    started = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    boot = machine.boot(extra_qemu=qemu_tpm, timeout=args.timeout)
    ended = datetime.datetime.now(datetime.timezone.utc)
    os_machine.stop_tpm(swtpm)
    failures = os_machine.boot_failures(boot, args.timeout)
    folder = machine.read_folder("out/report")
    if folder is None or not (folder / "done").is_file():
        failures.append("the initramfs left no out/report/done on the disk")
        return os_machine.finish("report", machine, failures)
    failures += check_smbios(folder, machine.work)
    health = health_of(args.vars)
    failures += check_ptdt(folder, health)
    dmi = structures((folder / "dmi.bin").read_bytes())
    failures += telemetry_records.check_records(folder / "efivars", dmi, health,
                                                (started, ended))
    found, mtrr_lines = check_dmesg(folder)
    failures += found + check_mtrr(folder)
    found, notes = check_tpm(folder)
    failures += found + check_health(folder, args.vars)
    notes = [f"boot to power-off {boot.seconds:.1f} s"] + notes
    notes += [f"kernel: {line}" for line in mtrr_lines]
    return os_machine.finish("report", machine, failures, notes)


if __name__ == "__main__":
    sys.exit(main())
