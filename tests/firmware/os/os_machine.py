"""The machine of the firmware-image runs: the test firmware image in QEMU (q35, TCG), a FAT
disk that holds Debian's kernel and our initramfs, and the boot option that starts the kernel.
Everything a run checks comes back on that disk, read with mtools after QEMU has ended; the
serial console is kept only as a log for people."""
import dataclasses
import pathlib
import shutil
import struct
import subprocess
import sys
import time

OVMF_VARS = pathlib.Path("/usr/share/OVMF/OVMF_VARS_4M.fd")
DISK_BYTES = 64 * 1024 * 1024
COMMAND_LINE = "initrd=\\initrd.img console=ttyS0 panic=-1"
# The shell's steps that add the kernel as the first boot option; reset -s ends the boot.
BOOT_OPTION_SCRIPT = ["fs0:", 'bcfg boot add 1 fs0:\\vmlinuz "Linux"',
                      "bcfg boot -opt 1 cmdline.bin", "bcfg boot mv 1 0", "reset -s"]


def fail(message):
    sys.exit(f"firmware image: {message}")


def need(tool, package):
    if shutil.which(tool) is None:
        fail(f"{tool} is missing (./dxe setup installs {package})")


@dataclasses.dataclass
class Boot:
    ended: bool  # QEMU ended by itself (power off or reset) before the time-out
    seconds: float
    post: bytes  # every byte written to port 0x80
    folder: pathlib.Path


class Machine:
    """One disk and one variable store; boots of a machine see what earlier boots left."""

    def __init__(self, work, firmware, os_folder, variables=OVMF_VARS):
        for tool, package in (("qemu-system-x86_64", "qemu-system-x86"), ("mcopy", "mtools")):
            need(tool, package)
        self.work = pathlib.Path(work)
        shutil.rmtree(self.work, ignore_errors=True)
        self.work.mkdir(parents=True)
        self.firmware = pathlib.Path(firmware)
        if not self.firmware.is_file():
            fail(f"{self.firmware} is missing (the host build makes it)")
        self.vars = self.work / "vars.fd"
        shutil.copyfile(variables, self.vars)
        self.disk = self.work / "disk.img"
        with open(self.disk, "wb") as handle:
            handle.truncate(DISK_BYTES)
        subprocess.run(["mformat", "-i", str(self.disk), "-v", "DXEOS", "::"], check=True)
        os_folder = pathlib.Path(os_folder)
        for name in ("vmlinuz", "initrd.img"):
            if not (os_folder / name).is_file():
                fail(f"{os_folder / name} is missing (the host build makes it)")
            self.put_file(name, (os_folder / name).read_bytes())
        self.put_file("cmdline.bin", (COMMAND_LINE + "\0").encode("utf-16-le"))
        self.boots = 0

    def put_file(self, path, data):
        """Writes a file on the disk, making its folders; path uses '/'."""
        local = self.work / "put.tmp"
        local.write_bytes(data)
        parts = path.split("/")
        for depth in range(1, len(parts)):
            folder = "::" + "/".join(parts[:depth])
            subprocess.run(["mmd", "-D", "s", "-i", str(self.disk), folder],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["mcopy", "-o", "-i", str(self.disk), str(local), "::" + path], check=True)
        local.unlink()

    def set_task(self, task):
        """The step the initramfs takes in the next Linux boot (os/init.sh)."""
        self.put_file("os/task", task.encode() + b"\n")

    def exists(self, path):
        return subprocess.run(["mdir", "-b", "-i", str(self.disk), "::" + path],
                              capture_output=True).returncode == 0

    def read_folder(self, path):
        """A copy of a folder of the disk in the work folder."""
        local = self.work / "read" / path.replace("/", "_")
        shutil.rmtree(local, ignore_errors=True)
        local.parent.mkdir(parents=True, exist_ok=True)
        result = subprocess.run(["mcopy", "-s", "-i", str(self.disk), "::" + path, str(local)],
                                capture_output=True, text=True)
        if result.returncode != 0:
            return None
        return local

    def boot(self, smp=2, extra_qemu=(), timeout=300):
        self.boots += 1
        folder = self.work / f"boot-{self.boots}"
        folder.mkdir()
        post = folder / "post.bin"
        command = [
            "qemu-system-x86_64", "-machine", "q35", "-accel", "tcg", "-smp", str(smp),
            "-m", "512", "-display", "none", "-monitor", "none", "-parallel", "none",
            "-net", "none", "-no-reboot",
            "-drive", f"if=pflash,format=raw,unit=0,readonly=on,file={self.firmware}",
            "-drive", f"if=pflash,format=raw,unit=1,file={self.vars}",
            "-drive", f"if=none,id=disk0,format=raw,file={self.disk}",
            "-device", "ide-hd,drive=disk0,bus=ide.0",
            "-serial", f"file:{folder / 'serial.log'}",
            "-chardev", f"file,id=post,path={post}", "-device",
            "isa-debugcon,iobase=0x80,chardev=post", *extra_qemu]
        (folder / "qemu-command.txt").write_text(" ".join(map(str, command)) + "\n")
        start = time.monotonic()
        with open(folder / "qemu-output.txt", "wb") as output:
            qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=output,
                                    stderr=subprocess.STDOUT)
            try:
                qemu.wait(timeout=timeout)
                ended = True
            except subprocess.TimeoutExpired:
                qemu.kill()
                qemu.wait()
                ended = False
        return Boot(ended, time.monotonic() - start, post.read_bytes() if post.exists() else b"",
                    folder)

    def add_boot_option(self, timeout=300):
        """One boot through the shell that makes the kernel the first boot option."""
        self.put_file("startup.nsh", "\r\n".join(BOOT_OPTION_SCRIPT + [""]).encode())
        boot = self.boot(timeout=timeout)
        subprocess.run(["mdel", "-i", str(self.disk), "::startup.nsh"], check=True)
        return boot


def start_tpm(work):
    """swtpm with a fresh state; it ends by itself when QEMU closes the connection."""
    need("swtpm", "swtpm")
    work = pathlib.Path(work)
    state = work / "tpm-state"
    shutil.rmtree(state, ignore_errors=True)
    state.mkdir(parents=True)
    socket_path = work / "swtpm.sock"
    if socket_path.exists():
        socket_path.unlink()
    tpm = subprocess.Popen(
        ["swtpm", "socket", "--tpm2", "--tpmstate", f"dir={state}", "--terminate",
         "--ctrl", f"type=unixio,path={socket_path}", "--log", f"file={work / 'swtpm.log'}"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 30
    while not socket_path.exists() and tpm.poll() is None and time.monotonic() < deadline:
        time.sleep(0.05)
    if not socket_path.exists():
        tpm.kill()
        fail(f"swtpm did not start (see {work / 'swtpm.log'})")
    return tpm, ["-chardev", f"socket,id=chrtpm,path={socket_path}",
                 "-tpmdev", "emulator,id=tpm0,chardev=chrtpm", "-device", "tpm-tis,tpmdev=tpm0"]


def stop_tpm(tpm):
    try:
        tpm.wait(timeout=10)
    except subprocess.TimeoutExpired:
        tpm.kill()
        tpm.wait()


MOTHERBOARD_HEALTH = "MotherBoardHealth-ea1fcaee-3a77-4bb8-9b98-518e75d29a99"
# What the performance-table stand-in reports as this boot's time, in nanoseconds.
STAND_IN_BOOT_TIME = 2000


def health_after(before):
    """"MotherBoardHealth" (attributes and 16 bytes, as efivarfs gives it) after one more
    boot: the average folded with this boot's time, the count one higher, the rest kept."""
    average, count = struct.unpack_from("<QH", before, 4)
    average = (average * count + STAND_IN_BOOT_TIME) // (count + 1)
    return before[:4] + struct.pack("<QH", average, (count + 1) & 0xFFFF) + before[14:]


def arguments(description):
    import argparse
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--firmware", required=True, help="the test firmware image")
    parser.add_argument("--os", required=True, help="folder with vmlinuz and initrd.img")
    parser.add_argument("--images", required=True, help="folder with the .efi images")
    parser.add_argument("--vars", required=True,
                        help="variable store holding the kernel's boot option (made by the "
                             "boot_option run, which writes it)")
    parser.add_argument("--work", required=True, help="work folder, emptied first")
    parser.add_argument("--timeout", type=float, default=300)
    return parser.parse_args()


def boot_failures(boot, timeout, expect_post=True):
    failures = []
    if not boot.ended:
        failures.append(f"the machine did not end its boot within {timeout:.0f} s "
                        f"(console log: {boot.folder / 'serial.log'})")
    if expect_post and boot.post != bytes([0x00, 0x7F]):
        failures.append(f"POST codes {boot.post.hex(' ')}, expected 00 7f: the board driver did "
                        "not run once from the image")
    return failures


def finish(name, machine, failures, notes=()):
    for note in notes:
        print(f"firmware image ({name}): {note}")
    if failures:
        where = f"; work folder {machine.work}" if machine else ""
        print(f"firmware image ({name}): {len(failures)} failures{where}")
        for failure in failures:
            print(f"FAIL {failure}")
        return 1
    print(f"firmware image ({name}): every check passed")
    return 0
