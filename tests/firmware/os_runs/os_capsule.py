#!/usr/bin/python3
"""The capsule on disk from the operating system's side to its side, on the test firmware image:
Linux copies a firmware-management capsule (FmpSampleDxe embedded, one payload) into
\\EFI\\UpdateCapsule, sets bit 0x4 of OsIndications through efivarfs and restarts; the firmware's
next boot delivers it, records the result, deletes the file and resets cold before any OS runs;
Linux boots again and finds the record through efivarfs and the file gone."""
import datetime
import json
import pathlib
import struct
import subprocess
import sys
import uuid

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "os"))
import os_machine  # noqa: E402

# The image type and index FmpSampleDxe's instance reports, its device path as text, and the
# capsule GUIDs of the standard.
SAMPLE_IMAGE_TYPE = "6348FC30-1FC2-442F-A3C8-0DE0EC490ED0"
SAMPLE_IMAGE_INDEX = 1
SAMPLE_TARGET = f"VenHw({SAMPLE_IMAGE_TYPE})"
FMP_CAPSULE_GUID = "6DCBD5ED-E82D-4C44-BDA1-7194199AD92A"
CAPSULE_REPORT_GUID = "39b68c46-f7fb-441b-b6ec-16b0f69821f3"
GLOBAL_VARIABLE_GUID = "8be4df61-93ca-11d2-aa0d-00e098032b8c"
CAPSULE_FILE = "update.cap"
FILE_CAPSULE_DELIVERY = 0x4
RECORD_ATTRIBUTES = 0x7


def make_capsule(machine, images):
    tool = images.parent / "tools" / "dxe-capsule"
    if not tool.is_file():
        os_machine.fail(f"{tool} is missing (the host build makes it)")
    image = bytes((offset * 7 + 3) & 0xFF for offset in range(4000))
    description = {"payloads": [{"image-type": SAMPLE_IMAGE_TYPE, "version": 2,
                                 "image-index": SAMPLE_IMAGE_INDEX, "image": image.hex()}]}
    source = machine.work / "update.json"
    source.write_text(json.dumps(description))
    out = machine.work / CAPSULE_FILE
    subprocess.run([tool, source, out, "--driver", images / "FmpSampleDxe.efi"], check=True)
    return out.read_bytes()


def variable(folder, name, guid):
    """(attributes, data) of a variable the initramfs copied from efivarfs, or None."""
    path = folder / "efivars" / f"{name}-{guid}"
    if not path.is_file():
        return None
    raw = path.read_bytes()
    return struct.unpack_from("<I", raw)[0], raw[4:]


def ucs2_strings(data):
    text = data.decode("utf-16-le")
    return text.split("\0")


def check_record(folder, today):
    failures = []
    last = variable(folder, "CapsuleLast", CAPSULE_REPORT_GUID)
    if last is None or last[1] != "Capsule0000".encode("utf-16-le"):
        failures.append(f"CapsuleLast through efivarfs is {last}, expected Capsule0000")
    record = variable(folder, "Capsule0000", CAPSULE_REPORT_GUID)
    if record is None:
        return failures + ["no Capsule0000 through efivarfs"]
    attributes, data = record
    if attributes != RECORD_ATTRIBUTES:
        failures.append(f"Capsule0000 has attributes {attributes:#x}, expected 0x7")
    if len(data) < 68:
        return failures + [f"Capsule0000 holds {len(data)} bytes, fewer than its 68-byte head"]
    total, reserved = struct.unpack_from("<II", data)
    guid = str(uuid.UUID(bytes_le=data[8:24])).upper()
    year, month, day = struct.unpack_from("<HBB", data, 24)
    status, version, payload, image_index = struct.unpack_from("<QHBB", data, 40)
    image_type = str(uuid.UUID(bytes_le=data[52:68])).upper()
    strings = ucs2_strings(data[68:])
    expected_strings = [CAPSULE_FILE, SAMPLE_TARGET, ""]
    checks = [
        (total == len(data) == 68 + 2 * (len(CAPSULE_FILE) + 1) + 2 * (len(SAMPLE_TARGET) + 1),
         f"VariableTotalSize {total} for {len(data)} bytes"),
        (reserved == 0, f"Reserved {reserved}"),
        (guid == FMP_CAPSULE_GUID, f"capsule GUID {guid}"),
        (status == 0, f"status {status:#x}"),
        (version == 1 and payload == 0 and image_index == SAMPLE_IMAGE_INDEX,
         f"version {version}, payload index {payload}, image index {image_index}"),
        (image_type == SAMPLE_IMAGE_TYPE, f"image type {image_type}"),
        (strings == expected_strings, f"strings {strings}"),
    ]
    try:
        made = datetime.date(year, month, day)
        checks.append((abs((made - today).days) <= 1, f"time {made} (the host's date {today})"))
    except ValueError:
        checks.append((False, f"time {year}-{month}-{day} is no date"))
    failures += [f"Capsule0000: {text}" for passed, text in checks if not passed]
    return failures


def os_indications(folder):
    found = variable(folder, "OsIndications", GLOBAL_VARIABLE_GUID)
    if found is None or len(found[1]) != 8:
        return None
    return struct.unpack("<Q", found[1])[0]


def main():
    args = os_machine.arguments(__doc__.splitlines()[0])
    images = pathlib.Path(args.images)
    machine = os_machine.Machine(args.work, args.firmware, args.os, args.vars)
    capsule = make_capsule(machine, images)
    machine.put_file(f"os/{CAPSULE_FILE}", capsule)
    failures = []

    machine.set_task("capsule")
    staging = machine.boot(timeout=args.timeout)
    failures += os_machine.boot_failures(staging, args.timeout)
    if machine.read_folder(f"EFI/UpdateCapsule/{CAPSULE_FILE}") is None:
        failures.append("the OS did not leave the capsule in \\EFI\\UpdateCapsule")
    staged = machine.read_folder("out/capsule")
    status = (staged / "os-indications-status.txt").read_text().strip() if staged else "none"
    if status != "0":
        failures.append(f"writing OsIndications through efivarfs ended with status {status}")

    machine.set_task("capsule-check")
    delivery = machine.boot(timeout=args.timeout)
    failures += os_machine.boot_failures(delivery, args.timeout)
    if machine.exists("out/capsule-check"):
        failures.append("the OS ran in the delivering boot: the firmware did not reset first")
    if machine.exists(f"EFI/UpdateCapsule/{CAPSULE_FILE}"):
        failures.append("the capsule file is still there after the delivering boot")

    after = machine.boot(timeout=args.timeout)
    failures += os_machine.boot_failures(after, args.timeout)
    folder = machine.read_folder("out/capsule-check")
    if folder is None or not (folder / "done").is_file():
        failures.append("the initramfs left no out/capsule-check/done after the cold reset")
        return os_machine.finish("capsule", machine, failures)
    failures += check_record(folder, datetime.datetime.now(datetime.timezone.utc).date())
    indications = os_indications(folder)
    if indications is None or indications & FILE_CAPSULE_DELIVERY:
        failures.append(f"OsIndications through efivarfs is {indications}, bit 0x4 not cleared")
    listing = (folder / "update-capsule.txt").read_text().split()
    if CAPSULE_FILE in listing:
        failures.append(f"the OS still finds {CAPSULE_FILE}: {listing}")
    notes = [f"staging boot {staging.seconds:.1f} s, delivering boot {delivery.seconds:.1f} s, "
             f"checking boot {after.seconds:.1f} s; capsule {len(capsule)} bytes"]
    return os_machine.finish("capsule", machine, failures, notes)


if __name__ == "__main__":
    sys.exit(main())
