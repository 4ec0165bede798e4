#!/usr/bin/python3
"""The capsule road on stock firmware, two boots per road: capsules are delivered to an embedded
firmware-management driver and the machine resets cold; the boot after reads the records and disk.

Roads "hard-drive" and "full-path" deliver capsule files: the disk holds a firmware-management
capsule (FmpSampleDxe embedded, two payloads for its instance), a malformed file whose header
claims more bytes than it has, and what the driver must leave alone (the same capsule read-only
and hidden, a subdirectory); the companion sets OsIndications bit 0x4 and BootNext. "hard-drive":
a GPT disk and a boot option of ours whose path is the partition's hard-drive node alone;
"full-path": a whole-disk FAT and the firmware's own Boot0001, found through LocateDevicePath.
Road "hob" hands the same capsule over in a capsule HOB, as a capsule left in memory: the driver
saves it to CapUptBkTemp on the partition before delivery and deletes it before the reset."""
import dataclasses
import json
import pathlib
import re
import subprocess
import sys
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import stock_machine as stock  # noqa: E402

SAMPLE_DRIVER = "FmpSampleDxe.efi"
# The image type and image index FmpSampleDxe's instance reports (its README).
SAMPLE_IMAGE_TYPE = "6348FC30-1FC2-442F-A3C8-0DE0EC490ED0"
SAMPLE_IMAGE_INDEX = 1
# Its instance's device path, a hardware vendor node named by the image type, as text.
SAMPLE_TARGET = f"VenHw({SAMPLE_IMAGE_TYPE})"
FMP_CAPSULE_GUID = "6DCBD5ED-E82D-4C44-BDA1-7194199AD92A"
FOLDER = "EFI/UpdateCapsule"
# The malformed file sorts first, so that it is looked at before the reset.
BROKEN_FILE = "A_Broken.cap"
UPDATE_FILE = "B_Update.cap"
# Left in place: read-only and hidden files are not processed, subdirectories passed over.
PINNED_FILE = "A_Pinned.cap"
HIDDEN_FILE = "Hidden.cap"
SUBDIRECTORY = "Sub"
# The capsule of the "hob" road, in the volume root: the companion reads it into memory.
HOB_FILE = "hob.cap"


@dataclasses.dataclass
class Road:
    name: str
    partitioned: bool
    prepare: str        # the arguments of capsule-prepare
    written: tuple      # the capsule directory in FAT order before the delivery
    left: tuple         # and after it
    deleted: tuple      # files the capsule driver must have deleted
    record_file: str    # the file name the records carry
    backed_up: bool     # CapUptBkTemp exists while SetImage runs


FILE_ROAD = dict(written=(UPDATE_FILE, BROKEN_FILE, PINNED_FILE, HIDDEN_FILE, SUBDIRECTORY),
                 left=(PINNED_FILE, HIDDEN_FILE, SUBDIRECTORY), deleted=(BROKEN_FILE, UPDATE_FILE),
                 record_file=UPDATE_FILE, backed_up=False)
PROMPTS = (stock.CONTINUE_AT_DIMM_PROMPT, stock.START_SCRIPT_AT_ONCE)
ROADS = (
    Road("hard-drive", True, f"hard-drive {PINNED_FILE}", **FILE_ROAD),
    Road("full-path", False, f"full-path {PINNED_FILE}", **FILE_ROAD),
    Road("hob", True, f"hob {HOB_FILE}", written=(SUBDIRECTORY,), left=(SUBDIRECTORY,),
         deleted=(), record_file="", backed_up=True),
)


def payload_image(index: int, size: int) -> bytes:
    return bytes((index * 37 + offset * 7) & 0xFF for offset in range(size))


# A version 2 and a version 3 payload header: the image starts 40 and 48 bytes into its item.
PAYLOADS = ((2, payload_image(0, 3000)), (3, payload_image(1, 5000)))


def capsule_tool(images: pathlib.Path) -> pathlib.Path:
    tool = images.parent / "tools" / "dxe-capsule"
    if not tool.is_file():
        sys.exit(f"stock firmware: {tool} is missing (./dxe build makes it)")
    return tool


def make_capsule(machine: stock.Machine, name: str, description: dict, drivers=()):
    """A capsule file written by dxe-capsule into the work folder."""
    source = machine.work / f"{name}.json"
    source.write_text(json.dumps(description), encoding="ascii")
    out = machine.work / name
    command = [capsule_tool(machine.images), source, out]
    for driver in drivers:
        command += ["--driver", machine.image(driver)]
    subprocess.run(command, check=True)
    return out


def payload_descriptions():
    return [{"image-type": SAMPLE_IMAGE_TYPE, "version": version, "image-index": SAMPLE_IMAGE_INDEX,
             "image": image.hex()} for version, image in PAYLOADS]


def put_capsules(machine: stock.Machine, road: Road) -> int:
    """The files of the road, \\EFI\\UpdateCapsule written in the order of road.written; the
    size of the update capsule."""
    update = {"payloads": payload_descriptions()}
    capsule = make_capsule(machine, UPDATE_FILE, update, [SAMPLE_DRIVER])
    if road.name == "hob":
        machine.put_file(capsule, HOB_FILE)
        machine.put_text(f"{FOLDER}/{SUBDIRECTORY}/readme.txt", "not a capsule\n")
        return capsule.stat().st_size
    machine.put_file(capsule, f"{FOLDER}/{UPDATE_FILE}")
    # One payload, with a header that claims 200 bytes more than the file holds.
    broken = {"payloads": payload_descriptions()[:1]}
    broken["image-size"] = make_capsule(machine, BROKEN_FILE, broken).stat().st_size + 200
    machine.put_file(make_capsule(machine, BROKEN_FILE, broken), f"{FOLDER}/{BROKEN_FILE}")
    for name, attributes in ((PINNED_FILE, "+r"), (HIDDEN_FILE, "+h")):
        machine.put_file(make_capsule(machine, name, update, [SAMPLE_DRIVER]), f"{FOLDER}/{name}",
                         attributes)
    machine.put_text(f"{FOLDER}/{SUBDIRECTORY}/readme.txt", "not a capsule\n")


# The console may hold the board driver's DIMM prompt, without a line end, before such a line.
PROGRESS = re.compile(r"companion: progress display: box state (\d) '([^']*)' (\d+)%$",
                      re.MULTILINE)
# Around each SetImage: the box opened, FmpSampleDxe's four progress reports, the box closed.
EXPECTED_PROGRESS = [(state, "Flash Update Progress", percent) for _ in PAYLOADS
                     for state, percent in (("1", "0"), ("2", "25"), ("2", "50"), ("2", "75"),
                                            ("2", "100"), ("3", "0"))]


BACKUP = re.compile(r"companion: progress display: (CapUptBkTemp holds \d+ bytes|no CapUptBkTemp)",
                    re.MULTILINE)


def delivering_boot_failures(boot: stock.Boot, road: Road, capsule_size: int) -> list:
    """The first boot must end in the capsule driver's cold reset: the companion announced the
    install of DriversConnectedProtocol, and never got control back to report on it."""
    failures = stock.powered_off(boot) + stock.drivers_loaded(boot, hob_list=False)
    failures += [line for line in boot.serial.splitlines() if line.startswith("companion: FAIL")]
    if "companion: capsule road: installing DriversConnectedProtocol" not in boot.serial:
        failures.append("the companion did not reach the install of DriversConnectedProtocol")
    if "companion: pass DriversConnectedProtocol installed" in boot.serial:
        failures.append("the install of DriversConnectedProtocol returned: the pass did not reset")
    summaries = stock.SUMMARY.findall(boot.serial)
    if len(summaries) != 1:
        failures.append(f"expected only capsule-prepare's summary before the reset, found "
                        f"{len(summaries)}")
    progress = PROGRESS.findall(boot.serial)
    if progress != EXPECTED_PROGRESS:
        failures.append(f"the progress display saw {progress}, expected {EXPECTED_PROGRESS}")
    backup = (f"CapUptBkTemp holds {capsule_size} bytes" if road.backed_up
              else "no CapUptBkTemp")
    if BACKUP.findall(boot.serial) != [backup] * len(PAYLOADS):
        failures.append(f"at each SetImage the progress display saw {BACKUP.findall(boot.serial)},"
                        f" expected {backup!r}")
    if "Shell> reset -s" in boot.serial or re.search(r"FS\d+:\\> reset -s", boot.serial):
        failures.append("the shell reached its own reset: the capsule driver did not reset")
    return failures


LISTING = re.compile(r"^companion: listing: '([^']*)' attributes (0x[0-9A-F]+) size (\d+)$",
                     re.MULTILINE)


def listing_failures(boot: stock.Boot, names) -> list:
    """The directory as the firmware read it: ".", "..", then the names in FAT order, with the
    read-only, hidden and directory attributes mtools set."""
    listed = LISTING.findall(boot.serial)
    expected = [".", "..", *names]
    failures = []
    if [entry[0] for entry in listed] != expected:
        failures.append(f"the firmware listed {[entry[0] for entry in listed]}, "
                        f"expected {expected}")
    attributes = {name: int(attribute, 16) for name, attribute, _ in listed}
    for name, bit in ((PINNED_FILE, 0x01), (HIDDEN_FILE, 0x02), (SUBDIRECTORY, 0x10),
                      (".", 0x10), ("..", 0x10)):
        if name in attributes and not attributes[name] & bit:
            failures.append(f"{name} listed with attributes {attributes[name]:#x}, "
                            f"without {bit:#x}")
    return failures


def disk_failures(machine: stock.Machine, road: Road) -> list:
    """What mtools sees on the disk after the delivering boot."""
    failures = []
    left = sorted(name for name in machine.files(FOLDER, hidden=True) if name not in (".", ".."))
    if left != sorted(road.left):
        failures.append(f"\\EFI\\UpdateCapsule holds {left} after the delivery, "
                        f"expected {sorted(road.left)}")
    if "CapUptBkTemp" in machine.files(hidden=True):
        failures.append("CapUptBkTemp left in the volume root")
    return failures


RECORD = re.compile(r"^companion: record (Capsule[0-9A-F]{4}): size (\d+), attributes (\S+), "
                    r"capsule (\S+), status (\S+), payload (\d+), image index (\d+), "
                    r"image type (\S+), file '([^']*)', target '([^']*)'$", re.MULTILINE)
SAMPLE_RECORD = re.compile(r"^companion: fmp sample: SetImage (\d+): image index (\d+), "
                           r"(\d+) bytes, crc32 (0x[0-9A-F]+)$", re.MULTILINE)


def result_failures(boot: stock.Boot, road: Road) -> list:
    """The records as the companion decoded them, against the capsule this run built; the
    payloads as FmpSampleDxe recorded them, against their bytes."""
    failures = []
    records = RECORD.findall(boot.serial)
    if [record[0] for record in records] != ["Capsule0000", "Capsule0001"]:
        failures.append(f"expected records Capsule0000 and Capsule0001, "
                        f"found {[record[0] for record in records]}")
    for index, record in enumerate(records):
        name, size, _, guid, status, payload, image_index, image_type, file, target = record
        expected_size = 68 + 2 * (len(file) + 1) + 2 * (len(target) + 1)
        fields = (guid, stock.number(status, 16), int(payload), int(image_index), image_type,
                  file, target, int(size))
        if fields != (FMP_CAPSULE_GUID, 0, index, SAMPLE_IMAGE_INDEX, SAMPLE_IMAGE_TYPE,
                      road.record_file, SAMPLE_TARGET, expected_size):
            failures.append(f"{name} is not the record of payload {index} of the update "
                            f"delivered with EFI_SUCCESS: {record}")
    delivered = SAMPLE_RECORD.findall(boot.serial)
    expected = [(str(index), str(SAMPLE_IMAGE_INDEX), str(len(image)),
                 f"0x{zlib.crc32(image):08X}") for index, (_, image) in enumerate(PAYLOADS)]
    if delivered != expected:
        failures.append(f"FmpSampleDxe recorded {delivered}, expected {expected}")
    return failures


def take(args, road: Road):
    """Both boots of one road; the boots and the failures, each named by its road and boot."""
    machine = stock.Machine(args.work / road.name, args.images, partitioned=road.partitioned)
    machine.put_standard_images()
    capsule_size = put_capsules(machine, road)
    deliver = machine.boot(["fs0:", f"companion.efi capsule-prepare {road.prepare}",
                            *(f"load {driver}" for driver in stock.DRIVERS),
                            "companion.efi capsule-deliver", "reset -s"],
                           prompts=PROMPTS, timeout=args.timeout)
    first = delivering_boot_failures(deliver, road, capsule_size)
    first += listing_failures(deliver, road.written) + disk_failures(machine, road)
    check = machine.boot(["fs0:", " ".join(["companion.efi capsule-check 2", *road.deleted]),
                          "companion.efi fmp-sample", *stock.load_and_run_commands()[1:]],
                         prompts=PROMPTS, timeout=args.timeout)
    second = stock.powered_off(check, args.timeout) + stock.drivers_loaded(check)
    second += stock.companion_passed(check, summaries=3) + result_failures(check, road)
    second += listing_failures(check, road.left)
    return [deliver, check], ([f"{road.name}, first boot: {failure}" for failure in first] +
                              [f"{road.name}, second boot: {failure}" for failure in second])


def main() -> int:
    args = stock.arguments(__doc__.splitlines()[0])
    boots, failures = [], []
    for road in ROADS:
        road_boots, road_failures = take(args, road)
        boots += road_boots
        failures += road_failures
    return stock.finish("capsule road", boots, failures)


if __name__ == "__main__":
    sys.exit(stock.run_main("capsule road", main))
