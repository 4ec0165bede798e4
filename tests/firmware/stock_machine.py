#!/usr/bin/python3
"""The shared half of every stock-firmware run: a FAT disk made with mtools, QEMU (q35, TCG) with
Debian's OVMF, the serial console written to a file and answered, and the checks every run
makes.

A run (one file in runs/) says what the disk holds, what the firmware's shell runs, which keys to
type at which prompt and what must be true afterwards. Boots of one run share the variable store
and the disk, so a run can boot the machine again and look at what the first boot left."""
import argparse
import dataclasses
import pathlib
import re
import shutil
import subprocess
import sys
import time
import traceback
import uuid
import zlib

OVMF_CODE = pathlib.Path("/usr/share/OVMF/OVMF_CODE_4M.fd")
OVMF_VARS = pathlib.Path("/usr/share/OVMF/OVMF_VARS_4M.fd")
DRIVERS = ("BoardInitDxe.efi", "DiskCapsuleDxe.efi")
COMPANION = "FirmwareCompanion.efi"

# The board driver brackets its start-up with these; nothing else writes port 0x80 here.
DRIVER_POST_CODES = bytes([0x00, 0x7F])

ANSI_ESCAPE = re.compile(rb"\x1b(\[[0-9;?]*[A-Za-z]|[()][0-9A-Za-z]|[=>])")
SUMMARY = re.compile(r"^companion: (\d+) passed, (\d+) failed$", re.MULTILINE)
# Stock firmware's PCD protocol answers token 449 (another PCD there) with TRUE, so the board
# driver's invalid-DIMM prompt waits for a key on the console; runs type 'y' to go on.
DIMM_PROMPT = b"Press <Y> to Continue. <N> to Shutdown"


@dataclasses.dataclass
class Prompt:
    """Keys typed when the console shows a text; each prompt is answered once."""
    text: bytes
    keys: bytes


CONTINUE_AT_DIMM_PROMPT = Prompt(DIMM_PROMPT, b"y")
# The shell counts 5 seconds down before it runs startup.nsh; any key but Esc starts it at once.
START_SCRIPT_AT_ONCE = Prompt(b"or any other key to continue", b" ")


def readable(raw: bytes) -> str:
    return ANSI_ESCAPE.sub(b"", raw).replace(b"\r", b"").decode("ascii", "replace")


def startup_script(commands) -> str:
    return "\r\n".join([*commands, ""])


def load_and_run_commands(prepare="companion.efi prepare", run="companion.efi run"):
    """The shell commands of a plain run: the companion prepares, both drivers load, the
    companion plays the platform and checks, the machine powers off."""
    return ["fs0:", prepare, *(f"load {driver}" for driver in DRIVERS), run, "reset -s"]


@dataclasses.dataclass
class Boot:
    ended: bool      # QEMU ended by itself (power off or reset) before the time-out
    seconds: float
    serial: str      # the console, escape sequences removed
    post: bytes      # every byte written to port 0x80
    qemu_output: str
    log_folder: pathlib.Path

    def companion_lines(self):
        return [line for line in self.serial.splitlines() if line.startswith("companion: ")]


SECTOR = 512
PARTITION_START_LBA = 2048
# The EFI system partition type of the GPT standard.
ESP_TYPE = uuid.UUID("C12A7328-F81F-11D2-BA4B-00A0C93EC93B")


def write_gpt(disk: pathlib.Path, sectors: int, unique: uuid.UUID) -> int:
    """A protective MBR, the primary and backup GPT with one partition from LBA 2048 to 2048
    sectors before the end; returns the partition's size in sectors."""
    last = sectors - PARTITION_START_LBA - 1
    entry = (ESP_TYPE.bytes_le + unique.bytes_le + PARTITION_START_LBA.to_bytes(8, "little")
             + last.to_bytes(8, "little") + bytes(8) + "DXECAPS".encode("utf-16-le").ljust(72, b"\0"))
    entries = entry.ljust(128 * 128, b"\0")
    disk_guid = uuid.uuid5(unique, "disk").bytes_le

    def header(mine: int, other: int, entries_lba: int) -> bytes:
        fields = (b"EFI PART" + (0x00010000).to_bytes(4, "little") + (92).to_bytes(4, "little")
                  + bytes(4) + bytes(4) + mine.to_bytes(8, "little") + other.to_bytes(8, "little")
                  + (34).to_bytes(8, "little") + (sectors - 34).to_bytes(8, "little") + disk_guid
                  + entries_lba.to_bytes(8, "little") + (128).to_bytes(4, "little")
                  + (128).to_bytes(4, "little") + zlib.crc32(entries).to_bytes(4, "little"))
        crc = zlib.crc32(fields).to_bytes(4, "little")
        return (fields[:16] + crc + fields[20:]).ljust(SECTOR, b"\0")

    mbr = bytearray(SECTOR)
    mbr[446:462] = (bytes([0, 0, 2, 0, 0xEE, 0xFF, 0xFF, 0xFF]) + (1).to_bytes(4, "little")
                    + min(sectors - 1, 0xFFFFFFFF).to_bytes(4, "little"))
    mbr[510:512] = b"\x55\xAA"
    with open(disk, "r+b") as image:
        image.write(bytes(mbr) + header(1, sectors - 1, 2) + entries)
        image.seek((sectors - 33) * SECTOR)
        image.write(entries + header(sectors - 1, 1, sectors - 33))
    return last - PARTITION_START_LBA + 1


class Machine:
    """One run's machine: its work folder holds the disk, the variable store and per-boot logs.
    The FAT volume fills the whole disk, or with partitioned=True lies in the one partition of a
    GPT disk (partition_guid is its unique GUID, which the firmware's hard-drive node carries)."""

    def __init__(self, work: pathlib.Path, images: pathlib.Path, disk_mib: int = 16,
                 partitioned: bool = False):
        self.work = work
        self.images = images
        self.disk = work / "disk.img"
        self.vars = work / "vars.fd"
        self.boots = 0
        self.partition_guid = None
        for path in [OVMF_CODE, OVMF_VARS]:
            if not path.is_file():
                sys.exit(f"stock firmware: {path} is missing (./dxe setup installs ovmf)")
        if shutil.which("qemu-system-x86_64") is None:
            sys.exit("stock firmware: qemu-system-x86_64 is missing (./dxe setup installs it)")
        if work.exists():
            shutil.rmtree(work)
        work.mkdir(parents=True)
        shutil.copyfile(OVMF_VARS, self.vars)
        with open(self.disk, "wb") as image:
            image.truncate(disk_mib * 1024 * 1024)
        # What mtools is given: the disk, or the partition at its offset.
        self.fat = str(self.disk)
        format_size = []
        if partitioned:
            self.partition_guid = uuid.uuid4()
            size = write_gpt(self.disk, disk_mib * 1024 * 1024 // SECTOR, self.partition_guid)
            self.fat = f"{self.disk}@@{PARTITION_START_LBA * SECTOR}"
            format_size = ["-T", str(size)]
        subprocess.run(["mformat", "-i", self.fat, *format_size, "-v", "DXESTOCK", "::"],
                       check=True)

    def image(self, name: str) -> pathlib.Path:
        path = self.images / name
        if not path.is_file():
            sys.exit(f"stock firmware: {path} is missing (./dxe build makes it)")
        return path

    def put_file(self, source: pathlib.Path, name: str, attributes: str = ""):
        """Copies a host file to the disk; name may hold folders (made as needed) and attributes
        takes mattrib letters such as "+r +h"."""
        parts = name.strip("/").split("/")
        for depth in range(1, len(parts)):
            folder = "/".join(parts[:depth])
            subprocess.run(["mmd", "-D", "s", "-i", self.fat, f"::{folder}"],
                           check=False, capture_output=True)
        subprocess.run(["mcopy", "-o", "-i", self.fat, source, f"::{name}"], check=True)
        if attributes:
            subprocess.run(["mattrib", "-i", self.fat, *attributes.split(), f"::{name}"],
                           check=True)

    def put_image(self, name: str, as_name: str = ""):
        self.put_file(self.image(name), as_name or name)

    def put_text(self, name: str, text: str):
        source = self.work / pathlib.Path(name).name
        source.write_text(text, encoding="ascii")
        self.put_file(source, name)

    def put_standard_images(self):
        """Both drivers and the companion, under the names the shell commands use."""
        for driver in DRIVERS:
            self.put_image(driver)
        self.put_image(COMPANION, "companion.efi")

    def files(self, folder: str = "", hidden: bool = False) -> list:
        """Names of the files and folders in a folder of the disk, as mtools lists them; hidden
        and system ones too with hidden."""
        listing = subprocess.run(["mdir", "-b", *(["-a"] if hidden else []), "-i", self.fat,
                                  f"::{folder}"], capture_output=True, text=True)
        return [line.rstrip("/").rsplit("/", 1)[-1] for line in listing.stdout.splitlines()
                if line]

    def read_file(self, name: str) -> bytes:
        result = subprocess.run(["mtype", "-i", self.fat, f"::{name}"], capture_output=True)
        return result.stdout if result.returncode == 0 else b""

    # Two processors unless a run asks for more; such a run says so in a line "PROCESSORS = N",
    # which CMake reads to book that many of ctest's processors for it.
    def boot(self, commands, prompts=(CONTINUE_AT_DIMM_PROMPT,), smp: int = 2,
             extra_qemu=(), timeout: float = 300) -> Boot:
        """Writes startup.nsh from the shell commands and boots until QEMU ends or the time-out;
        the logs of boot N go to boot-N/."""
        self.boots += 1
        logs = self.work / f"boot-{self.boots}"
        logs.mkdir()
        self.put_text("startup.nsh", startup_script(commands))
        command = self.qemu_command(logs, smp, extra_qemu)
        (logs / "qemu-command.txt").write_text(" ".join(map(str, command)) + "\n")
        start = time.monotonic()
        ended = run_console(command, logs, start + timeout, prompts)
        post = logs / "post.log"
        return Boot(ended, time.monotonic() - start,
                    readable((logs / "serial.log").read_bytes()),
                    post.read_bytes() if post.exists() else b"",
                    (logs / "qemu-output.log").read_text("utf-8", "replace"), logs)

    def qemu_command(self, logs: pathlib.Path, smp: int, extra_qemu) -> list:
        return [
            "qemu-system-x86_64", "-machine", "q35", "-accel", "tcg", "-smp", str(smp),
            "-m", "512", "-display", "none", "-monitor", "none", "-parallel", "none",
            "-net", "none", "-no-reboot",
            "-drive", f"if=pflash,format=raw,unit=0,readonly=on,file={OVMF_CODE}",
            "-drive", f"if=pflash,format=raw,unit=1,file={self.vars}",
            "-drive", f"if=none,id=disk0,format=raw,file={self.disk}",
            "-device", "ide-hd,drive=disk0,bus=ide.0",
            "-chardev", "stdio,id=serial0,signal=off",
            "-serial", "chardev:serial0",
            "-chardev", f"file,id=post,path={logs / 'post.log'}",
            "-device", "isa-debugcon,iobase=0x80,chardev=post",
            *extra_qemu,
        ]


POLL_SECONDS = 0.05


def run_console(command, logs: pathlib.Path, deadline: float, prompts) -> bool:
    """Runs QEMU's command line, whose serial port is its standard input and output, until it
    ends or the deadline (then it is killed); True when it ended by itself. The output goes
    straight into logs/serial.log, a file, which takes every byte at once: a pipe or socket
    whose reader falls behind makes the emulated UART drop bytes. Keys reach the port through
    the standard input; QEMU's own messages go to logs/qemu-output.log."""
    with open(logs / "serial.log", "wb") as serial, \
            open(logs / "qemu-output.log", "wb") as output:
        qemu = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=serial, stderr=output)
    try:
        return console(logs, qemu, deadline, list(prompts))
    finally:
        if qemu.poll() is None:
            qemu.kill()
        qemu.wait()
        try:
            qemu.stdin.close()
        except BrokenPipeError:
            pass


def console(logs: pathlib.Path, qemu: subprocess.Popen, deadline: float, prompts) -> bool:
    """Follows serial.log as QEMU writes it and types each prompt's keys once its text shows;
    True when QEMU ended by itself before the deadline."""
    seen = b""
    waiting = list(prompts)
    with open(logs / "serial.log", "rb") as log:
        while True:
            ended = qemu.poll() is not None
            data = log.read()
            if data:
                seen = (seen + data)[-4096:]
                plain = ANSI_ESCAPE.sub(b"", seen)
                for prompt in [p for p in waiting if p.text in plain]:
                    try:
                        qemu.stdin.write(prompt.keys)
                        qemu.stdin.flush()
                    except BrokenPipeError:
                        pass  # QEMU has ended; the loop sees it next
                    waiting.remove(prompt)
                    seen = b""
            if ended:
                return True
            if time.monotonic() > deadline:
                return False
            if not data:
                time.sleep(POLL_SECONDS)


def powered_off(boot: Boot, timeout: float = 300) -> list:
    if boot.ended:
        return []
    last = [line for line in boot.serial.splitlines() if line.strip()][-1:] or ["(none)"]
    return [f"the machine did not power off within {timeout:.0f} s; "
            f"last console line: {last[0]!r}"]


def drivers_loaded(boot: Boot, hob_list: bool = True) -> list:
    """Failures unless the companion installed its HOB list (when hob_list) and the shell loaded
    both drivers with success, the board driver writing its two POST codes."""
    failures = []
    if boot.post != DRIVER_POST_CODES:
        failures.append(f"POST codes at port 0x80 were [{boot.post.hex(' ')}], "
                        f"expected [{DRIVER_POST_CODES.hex(' ')}]")
    if hob_list and "companion: prepare: HOB list copy installed" not in boot.serial:
        failures.append("the companion did not install its HOB list copy")
    for driver in DRIVERS:
        failures += image_loaded(boot, driver)
    return failures


def image_loaded(boot: Boot, image: str) -> list:
    """A failure unless the shell's load reported the image loaded with success."""
    if re.search(rf"Image '?\S*{re.escape(image)}'? loaded at \S+ - Success", boot.serial,
                 re.IGNORECASE):
        return []
    return [f"the shell did not report {image} loaded with success"]


def fixed_registers_unchanged(boot: Boot) -> list:
    """Failures unless the board's fixed registers (the configuration window at 0xC0000000,
    the VGA frame buffer on q35, and the PMC at 0xFE000000, which nothing claims) read the same
    after the drivers ran as before they loaded: on this machine the drivers find no device of
    theirs there and must leave it alone."""
    def reads(when):
        prefix = f"companion: hw {when} the drivers: "
        return [line.removeprefix(prefix) for line in boot.serial.splitlines()
                if line.startswith(prefix) and "PM timer" not in line]
    before, after = reads("before"), reads("after")
    if not before or before != after:
        return [f"the fixed registers read {after} after the drivers, {before} before them"]
    return []


def companion_passed(boot: Boot, summaries: int = 0) -> list:
    """Failures unless the companion's checks all passed and it printed its summary; with
    summaries, that many commands each printed one, none counting a failure."""
    failures = [line for line in boot.serial.splitlines() if line.startswith("companion: FAIL")]
    found = SUMMARY.findall(boot.serial)
    if not found:
        failures.append("the companion printed no summary of its checks")
    elif summaries and len(found) != summaries:
        failures.append(f"the companion printed {len(found)} summaries, expected {summaries}")
    failures += [f"the companion counted {failed} failed checks"
                 for _, failed in (found if summaries else found[-1:]) if int(failed) != 0]
    return failures


def arguments(description: str):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--images", type=pathlib.Path, required=True,
                        help="folder with the driver, companion and test-driver images")
    parser.add_argument("--work", type=pathlib.Path, required=True,
                        help="folder for the disk, the variable store and the logs (recreated)")
    parser.add_argument("--timeout", type=float, default=300,
                        help="seconds before QEMU is killed, per boot")
    return parser.parse_args()


def finish(name: str, boots, failures) -> int:
    """Prints the consoles and the failures when there are any, else the companion's lines;
    the run's exit status."""
    if failures:
        for boot in boots:
            print(f"----- serial console, {boot.log_folder.name} -----")
            print(boot.serial)
            if boot.qemu_output.strip():
                print(f"----- qemu, {boot.log_folder.name} -----")
                print(boot.qemu_output)
        print("----- failures -----")
        for failure in failures:
            print(f"stock firmware ({name}): {failure}")
        if boots:
            print(f"stock firmware ({name}): logs in {boots[0].log_folder.parent}")
        return 1
    for boot in boots:
        for line in boot.companion_lines():
            print(line)
    seconds = sum(boot.seconds for boot in boots)
    print(f"stock firmware ({name}): every check passed in {seconds:.0f} s")
    return 0


def number(text: str, base: int = 0):
    """The number the text spells, or None: output read back is compared, never trusted."""
    try:
        return int(text, base)
    except ValueError:
        return None


def run_main(name: str, main) -> int:
    """Runs a run's main; a check that stops on output it did not foresee fails the run with
    the error and the place, instead of ending in a traceback."""
    try:
        return main()
    except Exception as error:  # noqa: BLE001 - any fault of a check is the run's failure
        frame = traceback.extract_tb(error.__traceback__)[-1]
        print("----- failures -----")
        print(f"stock firmware ({name}): the checks stopped on {type(error).__name__}: {error} "
              f"({pathlib.Path(frame.filename).name}:{frame.lineno}, {frame.line})")
        return 1
