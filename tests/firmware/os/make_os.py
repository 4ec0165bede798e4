#!/usr/bin/env python3
"""The operating system of the firmware-image runs: Debian's own kernel, taken from its package
(downloaded, unpacked, never installed) and cached in the build folder, and a small initramfs
of busybox, the few modules the init script needs and the script itself."""
import argparse
import gzip
import os
import pathlib
import re
import shutil
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
BUSYBOX = pathlib.Path("/bin/busybox")
# The disk (SATA through AHCI, FAT) and efivarfs; loaded in this order.
MODULES = ("scsi_common", "scsi_mod", "libata", "libahci", "ahci", "crc64-rocksoft", "crc64",
           "crc-t10dif", "t10-pi", "sd_mod", "fat", "vfat", "nls_cp437", "nls_ascii",
           "efivarfs")
DEPENDS = re.compile(rb"(?:^|\0)depends=([^\0]*)\0")


class OsError(Exception):
    pass


def kernel_package():
    """The kernel package the release's amd64 meta-package names."""
    result = subprocess.run(["apt-cache", "depends", "linux-image-amd64"], capture_output=True,
                            text=True)
    for line in result.stdout.splitlines():
        match = re.match(r"\s*Depends: (linux-image-\d\S*-amd64)$", line)
        if match:
            return match.group(1)
    raise OsError("apt-cache names no kernel package for linux-image-amd64")


def unpacked_kernel(cache):
    """The folder of the unpacked kernel package, downloaded once into cache."""
    cache.mkdir(parents=True, exist_ok=True)
    done = cache / "unpacked"
    if (done / "ready").is_file():
        return done
    package = kernel_package()
    for old in cache.glob("*.deb"):
        old.unlink()
    subprocess.run(["apt-get", "download", "-q", package], cwd=cache, check=True,
                   stdout=subprocess.DEVNULL)
    debs = list(cache.glob("*.deb"))
    if len(debs) != 1:
        raise OsError(f"apt-get download of {package} left {len(debs)} packages in {cache}")
    shutil.rmtree(done, ignore_errors=True)
    subprocess.run(["dpkg-deb", "-x", str(debs[0]), str(done)], check=True)
    debs[0].unlink()
    (done / "ready").write_text(package + "\n")
    return done


def module_files(root):
    """Each needed module's file, in load order, with every dependency before it."""
    found = {}
    for path in root.glob("lib/modules/*/kernel/**/*.ko"):
        found[path.name[:-3].replace("-", "_")] = path
    order = []

    def visit(name):
        key = name.replace("-", "_")
        if key in [n for n, _ in order]:
            return
        if key not in found:
            raise OsError(f"module {name} is not in the kernel package")
        match = DEPENDS.search(found[key].read_bytes())
        for dependency in filter(None, (match.group(1).decode() if match else "").split(",")):
            visit(dependency)
        order.append((key, found[key]))

    for name in MODULES:
        visit(name)
    return order


def cpio_entry(name, mode, data=b"", inode=1):
    """One member of a newc archive."""
    fields = [inode, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name) + 1, 0]
    header = b"070701" + b"".join(b"%08X" % value for value in fields)
    out = header + name.encode() + b"\0"
    out += b"\0" * (-len(out) % 4) + data
    return out + b"\0" * (-len(out) % 4)


def initramfs(modules):
    members = [(directory, 0o040755, b"") for directory in
               ("bin", "dev", "proc", "sys", "tmp", "mnt", "modules")]
    members.append(("bin/busybox", 0o100755, BUSYBOX.read_bytes()))
    members.append(("init", 0o100755, (HERE / "init.sh").read_bytes()))
    load_order = "".join(f"{key}.ko\n" for key, _ in modules).encode()
    members.append(("modules/order", 0o100644, load_order))
    for key, path in modules:
        members.append((f"modules/{key}.ko", 0o100644, path.read_bytes()))
    archive = b"".join(cpio_entry(name, mode, data, index + 1)
                       for index, (name, mode, data) in enumerate(members))
    archive += cpio_entry("TRAILER!!!", 0, b"", 0)
    return gzip.compress(archive, 6)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cache", required=True, help="folder for the unpacked kernel package")
    parser.add_argument("--out", required=True, help="folder for vmlinuz and initrd.img")
    args = parser.parse_args()
    try:
        if not BUSYBOX.is_file():
            raise OsError(f"{BUSYBOX} is missing (./dxe setup installs busybox-static)")
        root = unpacked_kernel(pathlib.Path(args.cache))
        kernels = list(root.glob("boot/vmlinuz-*"))
        if len(kernels) != 1:
            raise OsError(f"the kernel package holds {len(kernels)} kernels")
        out = pathlib.Path(args.out)
        out.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(kernels[0], out / "vmlinuz")
        (out / "initrd.img").write_bytes(initramfs(module_files(root)))
        (out / "kernel.txt").write_text((root / "ready").read_text())
    except (OSError, OsError, subprocess.CalledProcessError) as error:
        print(f"make_os: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
