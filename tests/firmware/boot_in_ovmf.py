#!/usr/bin/python3
"""Boots both driver images in stock OVMF firmware under QEMU and checks what they did.

A FAT disk holds the drivers, the companion application and a startup.nsh that the firmware's
own shell runs: the companion prepares the HOB list, the shell loads both drivers, the companion
plays the rest of the platform and prints its checks, and the shell powers the machine off.
Every POST code goes to a file through a debug-console device at port 0x80. On any failure the
serial log is printed, so the cause can be read from the test output."""
import argparse
import pathlib
import re
import shutil
import socket
import subprocess
import sys
import time

OVMF_CODE = pathlib.Path("/usr/share/OVMF/OVMF_CODE_4M.fd")
OVMF_VARS = pathlib.Path("/usr/share/OVMF/OVMF_VARS_4M.fd")
DRIVERS = ("BoardInitDxe.efi", "DiskCapsuleDxe.efi")
COMPANION = "FirmwareCompanion.efi"
DISK_MIB = 16

STARTUP_NSH = "\r\n".join([
    "fs0:",
    "companion.efi prepare",
    *(f"load {driver}" for driver in DRIVERS),
    "companion.efi run",
    "reset -s",
    "",
])

# The board driver brackets its start-up with these; nothing else writes port 0x80 here.
EXPECTED_POST_CODES = bytes([0x00, 0x7F])

ANSI_ESCAPE = re.compile(rb"\x1b(\[[0-9;?]*[A-Za-z]|[()][0-9A-Za-z]|[=>])")
SUMMARY = re.compile(r"^companion: (\d+) passed, (\d+) failed$", re.MULTILINE)
# Stock firmware's PCD protocol answers token 449 (another PCD there) with TRUE, so the board
# driver's invalid-DIMM prompt waits for a key on the console; the test types 'y' to go on.
DIMM_PROMPT = b"Press <Y> to Continue. <N> to Shutdown"
DIMM_ANSWER = b"y"


def readable(raw: bytes) -> str:
    return ANSI_ESCAPE.sub(b"", raw).replace(b"\r", b"").decode("ascii", "replace")


def make_disk(work: pathlib.Path, images: pathlib.Path) -> pathlib.Path:
    disk = work / "disk.img"
    with open(disk, "wb") as image:
        image.truncate(DISK_MIB * 1024 * 1024)
    subprocess.run(["mformat", "-i", disk, "-v", "DXESTOCK", "::"], check=True)
    startup = work / "startup.nsh"
    startup.write_text(STARTUP_NSH, encoding="ascii")
    files = [(images / driver, driver) for driver in DRIVERS]
    files += [(images / COMPANION, "companion.efi"), (startup, "startup.nsh")]
    for source, name in files:
        subprocess.run(["mcopy", "-i", disk, source, f"::{name}"], check=True)
    return disk


def qemu_command(work: pathlib.Path, disk: pathlib.Path) -> list:
    return [
        "qemu-system-x86_64", "-machine", "q35", "-accel", "tcg", "-smp", "2", "-m", "512",
        "-display", "none", "-monitor", "none", "-parallel", "none", "-net", "none",
        "-no-reboot",
        "-drive", f"if=pflash,format=raw,unit=0,readonly=on,file={OVMF_CODE}",
        "-drive", f"if=pflash,format=raw,unit=1,file={work / 'vars.fd'}",
        "-drive", f"if=none,id=disk0,format=raw,file={disk}",
        "-device", "ide-hd,drive=disk0,bus=ide.0",
        "-chardev", f"socket,id=serial0,path={work / 'serial.sock'},server=on,wait=on",
        "-serial", "chardev:serial0",
        "-chardev", f"file,id=post,path={work / 'post.log'}",
        "-device", "isa-debugcon,iobase=0x80,chardev=post",
    ]


def boot(work: pathlib.Path, images: pathlib.Path, timeout: float):
    """Returns (ended by itself, seconds taken, QEMU's own error output)."""
    for path in [OVMF_CODE, OVMF_VARS, *(images / name for name in (*DRIVERS, COMPANION))]:
        if not path.is_file():
            sys.exit(f"stock firmware: {path} is missing (./dxe setup installs ovmf)")
    if shutil.which("qemu-system-x86_64") is None:
        sys.exit("stock firmware: qemu-system-x86_64 is missing (./dxe setup installs it)")
    if work.exists():
        shutil.rmtree(work)
    work.mkdir(parents=True)
    shutil.copyfile(OVMF_VARS, work / "vars.fd")
    disk = make_disk(work, images)
    command = qemu_command(work, disk)
    (work / "qemu-command.txt").write_text(" ".join(map(str, command)) + "\n")
    start = time.monotonic()
    qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    ended = console(work, qemu, start + timeout)
    if not ended:
        qemu.kill()
    output, _ = qemu.communicate()
    return ended, time.monotonic() - start, output.decode("utf-8", "replace")


def console(work: pathlib.Path, qemu: subprocess.Popen, deadline: float) -> bool:
    """Logs the serial console to serial.log and answers the DIMM prompt; True when QEMU ended
    by itself before the deadline."""
    sock_path = work / "serial.sock"
    while not sock_path.exists():
        if qemu.poll() is not None or time.monotonic() > deadline:
            return qemu.poll() is not None
        time.sleep(0.05)
    seen = b""
    answered = False
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as serial, \
            open(work / "serial.log", "wb") as log:
        serial.connect(str(sock_path))
        serial.settimeout(0.2)
        while time.monotonic() < deadline:
            try:
                data = serial.recv(65536)
            except socket.timeout:
                data = None
            if data == b"":
                break  # QEMU closed the console: it is ending
            if data:
                log.write(data)
                log.flush()
                seen = (seen + data)[-4096:]
                if not answered and DIMM_PROMPT in ANSI_ESCAPE.sub(b"", seen):
                    serial.sendall(DIMM_ANSWER)
                    answered = True
        try:
            qemu.wait(timeout=max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            return False
    return True


    return ended, time.monotonic() - start, output.decode("utf-8", "replace")


def check(work: pathlib.Path, ended: bool, seconds: float, timeout: float) -> list:
    """The failures found in what the boot left behind; empty when all is well."""
    serial = readable((work / "serial.log").read_bytes())
    post = (work / "post.log").read_bytes()
    failures = []
    if not ended:
        last = [line for line in serial.splitlines() if line.strip()][-1:] or ["(none)"]
        failures.append(f"the machine did not power off within {timeout:.0f} s; "
                        f"last console line: {last[0]!r}")
    if post != EXPECTED_POST_CODES:
        failures.append(f"POST codes at port 0x80 were [{post.hex(' ')}], "
                        f"expected [{EXPECTED_POST_CODES.hex(' ')}]")
    if "companion: prepare: HOB list copy installed" not in serial:
        failures.append("the companion did not install its HOB list copy")
    for driver in DRIVERS:
        if not re.search(rf"Image '?\S*{re.escape(driver)}'? loaded at \S+ - Success", serial,
                         re.IGNORECASE):
            failures.append(f"the shell did not report {driver} loaded with success")
    failures += [line for line in serial.splitlines() if line.startswith("companion: FAIL")]
    summaries = SUMMARY.findall(serial)
    if not summaries:
        failures.append("the companion printed no summary of its checks")
    elif int(summaries[-1][1]) != 0:
        failures.append(f"the companion counted {summaries[-1][1]} failed checks")
    return failures


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--images", type=pathlib.Path, required=True,
                        help="folder with the driver images and FirmwareCompanion.efi")
    parser.add_argument("--work", type=pathlib.Path, required=True,
                        help="folder for the disk, the variable store and the logs (recreated)")
    parser.add_argument("--timeout", type=float, default=300, help="seconds before QEMU is killed")
    args = parser.parse_args()

    ended, seconds, qemu_output = boot(args.work, args.images, args.timeout)
    failures = check(args.work, ended, seconds, args.timeout)
    serial = readable((args.work / "serial.log").read_bytes())
    if failures:
        print("----- serial console -----")
        print(serial)
        if qemu_output.strip():
            print("----- qemu -----")
            print(qemu_output)
        print("----- failures -----")
        for failure in failures:
            print(f"stock firmware: {failure}")
        print(f"stock firmware: logs in {args.work}")
        return 1
    for line in serial.splitlines():
        if line.startswith("companion: "):
            print(line)
    print(f"stock firmware: every check passed in {seconds:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
