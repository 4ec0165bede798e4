#!/usr/bin/python3
"""Writes the fuzzers' seed inputs into corpus/<name>/: small, meaningful cases of each input
(valid ones and the malformed shapes that matter). Run it from anywhere; it replaces the seeds
it owns (seed_*) and leaves the inputs the fuzzers found alone."""

import os
import struct
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))

# HOB types and the GUIDs of the HOBs the drivers read.
HANDOFF, GUID_EXTENSION, CAPSULE, UNUSED, END = 0x0001, 0x0004, 0x000B, 0xFFFE, 0xFFFF
FVI = "947C974A-C5AA-48A2-A477-1A4C9F52E782"
SMBIOS = "798E722E-15B2-4E13-8AE9-6BA30FF7F167"
TSC = "3FCA54F6-E1A2-4B20-BE76-926B4B48BFAA"
SETUP_REWRITE = "74A81EAA-033C-4783-BE2B-848574A697B7"

# First input byte of a HOB-list input (see hob_list_input.h).
WITH_HANDOFF, END_RIGHT, END_INSIDE, END_ZERO, END_FAR, WITH_END = 1, 0, 2, 4, 6, 8


def allocations(n):
    """Flag bits that let n - 1 pool allocations succeed (n from 1 to 7)."""
    return n << 4


def hob(kind, body, length=None):
    size = 8 + len(body)
    return struct.pack("<HHI", kind, size if length is None else length, 0) + body


def guid_hob(name, data, length=None):
    return hob(GUID_EXTENSION, uuid.UUID(name).bytes_le + data, length)


def capsule_hob(base, length=0x1000):
    return hob(CAPSULE, struct.pack("<QQ", base, length))


def strings(*texts):
    return b"".join(t.encode() + b"\0" for t in texts) + (b"" if texts else b"\0") + b"\0"


def smbios(kind, fields, *texts, handle=0):
    return struct.pack("<BBH", kind, 4 + len(fields), handle) + fields + strings(*texts)


def fvi_data(entries, *texts, count=None):
    """FVI HOB data: 4 unused bytes, the count, 7-byte entries, the string set."""
    body = b"".join(struct.pack("<BBBBBH", *e) for e in entries)
    return b"\0" * 4 + bytes([len(entries) if count is None else count]) + body + strings(*texts)


SYSTEM = smbios(1, bytes([1, 2, 3, 4]) + bytes(16) + bytes([6, 5, 6]),
                "Contoso", "CX-7", "1.02", "SN42", "STD", "CX")
FVI_TWO = fvi_data([(1, 2, 16, 1, 25, 1456), (3, 0, 0xFF, 0xFF, 0xFF, 0xFFFF)],
                   "Reference Code", "Production", "Microcode")
BOARD_LIST = (guid_hob(SMBIOS, SYSTEM) + guid_hob(FVI, FVI_TWO)
              + guid_hob(TSC, struct.pack("<Q", 2_400_000_000)) + guid_hob(SETUP_REWRITE, b"")
              + hob(UNUSED, b"\0" * 8))


def hob_list_seeds():
    whole = bytes([WITH_HANDOFF | END_RIGHT | WITH_END]) + BOARD_LIST
    return {
        "valid": whole,
        "no_list": bytes([0]),
        "no_handoff": bytes([WITH_END]) + BOARD_LIST,
        "end_address_zero": bytes([WITH_HANDOFF | END_ZERO | WITH_END]) + BOARD_LIST,
        "end_address_far": bytes([WITH_HANDOFF | END_FAR | WITH_END]) + BOARD_LIST,
        # The end address at the FVI HOB: the walk stops before it.
        "end_address_inside": bytes([WITH_HANDOFF | END_INSIDE | WITH_END])
        + struct.pack("<H", len(guid_hob(SMBIOS, SYSTEM))) + BOARD_LIST,
        "truncated": bytes([WITH_HANDOFF | END_RIGHT]) + BOARD_LIST[:60],
        "zero_length": bytes([WITH_HANDOFF | WITH_END]) + guid_hob(SMBIOS, SYSTEM)
        + hob(GUID_EXTENSION, b"", length=0) + guid_hob(FVI, FVI_TWO),
        "guid_hob_without_name": bytes([WITH_HANDOFF | WITH_END]) + hob(GUID_EXTENSION, b"\0" * 8)
        + guid_hob(FVI, FVI_TWO),
        # Records whose length reaches past the list's end.
        "length_past_end": bytes([WITH_HANDOFF | WITH_END]) + guid_hob(FVI, FVI_TWO, length=0x400),
        "smbios_unclosed_strings": bytes([WITH_HANDOFF | WITH_END])
        + guid_hob(SMBIOS, SYSTEM[:-1]) + guid_hob(SMBIOS, struct.pack("<BBH", 0xDD, 40, 0)),
        "smbios_short_formatted_area": bytes([WITH_HANDOFF | WITH_END])
        + guid_hob(SMBIOS, bytes([1, 3, 0, 0, 0, 0])) + guid_hob(SMBIOS, bytes([1])),
        "fvi_too_many_entries": bytes([WITH_HANDOFF | WITH_END])
        + guid_hob(FVI, fvi_data([(0, 0, 1, 2, 3, 4)] * 36)),
        "fvi_count_past_data": bytes([WITH_HANDOFF | WITH_END])
        + guid_hob(FVI, fvi_data([(1, 0, 1, 2, 3, 4)], "A", count=3))
        + guid_hob(FVI, b"\0" * 4),
        "fvi_most_entries": bytes([WITH_HANDOFF | WITH_END])
        + guid_hob(FVI, fvi_data([(1, 1, 1, 2, 3, 4)] * 35, "X")),
        "pool_fails": bytes([WITH_HANDOFF | WITH_END | allocations(2)])
        + guid_hob(FVI, FVI_TWO) + guid_hob(FVI, FVI_TWO),
    }


def capsule_hob_list_seeds():
    seeds = {
        "valid": bytes([WITH_HANDOFF | WITH_END]) + capsule_hob(0x7F000000)
        + guid_hob(FVI, FVI_TWO) + capsule_hob(0x7E000000),
        "no_handoff": bytes([WITH_END]) + capsule_hob(0x7F000000),
        "short_capsule_hob": bytes([WITH_HANDOFF | WITH_END]) + hob(CAPSULE, b"\0" * 4)
        + capsule_hob(0x7F000000),
        "truncated": bytes([WITH_HANDOFF]) + capsule_hob(0x7F000000)[:20],
    }
    image = b"IMAGE-BYTES-0123"
    fmp = capsule_image(FMP_CAPSULE, fmp_body([], [payload(2, image)]))
    second = capsule_image(FMP_CAPSULE, fmp_body([], [payload(3, image * 2), payload(1, image)]))
    bad = capsule_image(FMP_CAPSULE, fmp_body([b"MZ"], [payload(2, image)] * 2, [32, 500, 480]))
    wrapped = capsule_image(WRAPPER_CAPSULE, fmp)
    handled = capsule_image(HANDLED_CAPSULE, b"\1\2\3\4")
    flags = WITH_HANDOFF | WITH_END
    # (name, flag bits for the target, capsules in memory, each announced by a capsule HOB)
    for name, extra, capsules in [("fmp", 0, [fmp]), ("fmp_two", 0, [fmp, second]),
                                  ("fmp_no_descriptor", 1 << 4, [fmp]),
                                  ("fmp_empty_descriptors", 2 << 4, [fmp]),
                                  ("fmp_set_image_fails", 3 << 4, [second]),
                                  ("fmp_delete_fails", 0x40, [fmp]),
                                  ("fmp_reset_returns", 0x80, [fmp, second]),
                                  ("bad_offsets_then_replay", 0, [bad]),
                                  ("wrapped", 0, [wrapped]), ("handled_then_fmp", 0, [handled, fmp])]:
        seeds[name] = bytes([flags | extra]) + capsules_in_memory(capsules)
    return seeds


def capsules_in_memory(capsules):
    """Capsule HOBs, then the capsules themselves in unused HOBs, each HOB's base address the
    capsule's offset in the list the fuzzer builds (after its 56-byte hand-off HOB)."""
    at = 56 + 24 * len(capsules)
    hobs, holders = b"", b""
    for capsule in capsules:
        hobs += capsule_hob(at + 8, len(capsule))
        holders += hob(UNUSED, capsule)
        at += 8 + len(capsule)
    return hobs + holders


def platform_smbios_seeds():
    return {
        "system": SYSTEM,
        "no_strings": smbios(0xDD, b"\x01"),
        # The bytes after the structure become the replacement for string 1.
        "with_replacement": smbios(1, bytes([1, 2, 0, 0]), "Contoso", "Board X") + b"Fabrikam\0",
        "replacement_unterminated": smbios(1, bytes([1, 0, 0, 0]), "A") + b"Z" * 70,
        "named_handle": smbios(2, bytes([1]), "Board", handle=0x0040),
        "reserved_handle": smbios(2, bytes([1]), "Board", handle=0xFF00),
        "empty_first_string": bytes([1, 5, 0, 0, 1, 0]) + b"A\0\0",
        "shorter_than_header": bytes([1, 8, 0]),
        "length_below_header": bytes([1, 3, 0, 0, 0, 0]),
        "no_string_set": bytes([1, 8, 0, 0, 1, 2, 0, 0]),
        "unclosed_strings": bytes([1, 8, 0, 0, 1, 2, 0, 0]) + b"A\0B\0",
        "length_past_buffer": bytes([0xDD, 40, 0, 0, 0, 0, 0]),
        "end_structure": bytes([127, 4, 0, 0, 0, 0]),
    }


# Boot telemetry: adapters in every block form, a store with its limits, an update time.
TELEMETRY_SCENARIO = """{
  "acpi": {"rsdp-revision": 0, "os-loader-start-image-start": 2000},
  "adapters": [{"name": "LAN", "device-path": "PciRoot(0x0)/Pci(0x1F,0x6)/MAC(001B21,0x1)",
                "blocks": [{"type": "13A83EC2-26CF-8F3E-EEA0-366EE2192F1B", "count": 3,
                            "entries": [{"head": "01", "text": "up"}]},
                           {"type": "93A41C2F-A09F-E7C2-AC1F-F2488F03EEC3", "health-flag": 0,
                            "data": "00"},
                           {"type": "46B29808-06F0-4CA0-9F92-5C4967829278", "raw": "0102"},
                           {"type": "24721FC5-2760-4391-AA5A-5C0324BE9419",
                            "status": "EFI_DEVICE_ERROR"}]},
               {"device-path": "0101000000", "supported-types-status": 3,
                "supported-types": ["13A83EC2-26CF-8F3E-EEA0-366EE2192F1B"]}],
  "variable-store": {"capacity": 4096, "max-variable-size": 1024,
                     "hardware-error-max-variable-size": 300, "hardware-error-records": true},
  "firmware-management": [{"image-type": "5E1F3A2B-7C44-4D6E-9A10-0B2C3D4E5F60",
                           "last-update-time": "2026-11-02 14:05:00"}]
}
"""


def platform_scenario_seeds():
    valid = """{
  "name": "fuzz seed",
  "variables": [{"name": "Setup", "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9",
                 "attributes": ["NV", "BS"], "data": ["01 02", "03"]},
                {"name": "Other", "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9",
                 "size": 16, "fill": "0xFF"}],
  "hobs": [{"smbios": {"type": 1, "manufacturer": "Contoso", "uuid": "%s"}},
           {"smbios": {"type": 2, "product": "X", "board-type": 10}},
           {"smbios": {"type": 221, "fields": "01", "strings": ["A"]}},
           {"fvi": {"entries": [{"name": "RC", "version": "1.2.3.4"}, {"value": "v"}]}},
           {"guid": "%s", "data": "00 01"},
           {"capsule": {"base": "0x7F000000", "length": 4096}}],
  "tsc-frequency-hob": 2400000000,
  "pcds": {"449": true, "0x1C2": 5},
  "protocols": {"smbios": true, "undi-version": "0x10", "gop-version": "21.0"},
  "faults": [{"service": "SMBIOS.Add", "ordinal": 2, "status": "EFI_DEVICE_ERROR"}],
  "boots": [{"drivers-connected": "twice"}, {"pm-timer": "stopped", "drivers": ["BoardInitDxe"]}],
  "boot-count": 3
}
""" % (FVI, TSC)
    # The other spellings the reader accepts: numbers for names, nulls and false for absent.
    valid_spellings = """{
  "description": "every optional key",
  "variables": [{"name": "Raw", "guid": "%s", "attributes": 7, "size": 4}],
  "system-table-revision": "0x00020046",
  "tsc-frequency-hob": null,
  "hobs": [{"smbios": {"type": 1, "handle": 5, "wake-up-type": 6, "family": "F"}},
           {"smbios": {"type": 2, "feature-flags": 9, "chassis-handle": "0x3",
                       "location-in-chassis": "Slot"}},
           {"smbios": {"type": 127}},
           {"fvi": {"entries": []}}],
  "protocols": {"undi-version": null, "gop-version": null, "pxe-base-code": true},
  "faults": [{"service": "AllocatePool", "status": 9, "power-loss": false}],
  "boots": [{"description": "first", "tsc-frequency-hob": false, "drivers": []}]
}
""" % FVI
    # Processor and cache HOBs by their fields' names, and the sensor hub's and console's keys.
    named_devices = """{
  "hobs": [{"cache": {"processor-index": 0, "socket-designation": 1, "cache-configuration": "0x0181",
                      "maximum-cache-size": 1280, "installed-size": 1280, "associativity": 8,
                      "maximum-cache-size-2": 1280, "installed-cache-size-2": 1280,
                      "strings": ["L2 Cache"]}},
           {"processor": {"processor-index": 0, "processor-type": 3, "processor-family": "0xC6",
                          "processor-family-2": "0x00C6", "version-first": true,
                          "manufacturer-first": 0, "processor-id": "0xBFEBFBFF000906EA",
                          "core-count": 2, "thread-count": 4, "strings": ["X7", "Contoso"]}},
           {"processor": {"processor-index": 8}},
           {"guid": "247323AF-C8F1-4B8C-9087-AA4BA7B76D6A", "data": ""}],
  "protocols": {"smbios-version": "3.0"},
  "firmware-mailbox": {"mode": 1, "query-status": "EFI_DEVICE_ERROR", "reply": "00 01"},
  "sensor-hub-message-skip": true,
  "pcds": {"449": true},
  "drivers-connected": "twice",
  "console-input": "from-second-connection",
  "console-keys": ["x", "y"]
}
"""
    return {
        "valid.json": valid.encode(),
        "valid_spellings.json": valid_spellings.encode(),
        "telemetry.json": TELEMETRY_SCENARIO.encode(),
        "named_devices.json": named_devices.encode(),
        "minimal.json": b"{}",
        "unknown_key.json": b'{"hobs": [{"fvi": {"entries": [], "extra": 1}}]}',
        "bad_guid.json": b'{"hobs": [{"guid": "947C974A-C5AA", "data": ""}]}',
        "odd_hex.json": b'{"variables": [{"name": "A", "guid": "%s", "data": "ABC"}]}'
        % FVI.encode(),
        "bad_version.json": b'{"hobs": [{"fvi": {"entries": [{"version": "1.2.3.70000"}]}}]}',
        "too_few_boots.json": b'{"boots": [{}, {}], "boot-count": 1}',
        "truncated.json": valid.encode()[:200],
        "not_an_object.json": b"[1, 2, 3]",
    }


# Capsule files and directory listings for the capsule driver's fuzzers.
FMP_CAPSULE = "6DCBD5ED-E82D-4C44-BDA1-7194199AD92A"
WRAPPER_CAPSULE = "69585D92-B50A-4AD7-B265-2EB1AE066574"
FMP_IMAGE_TYPE = "11111111-2222-3333-4444-555555555555"
HANDLED_CAPSULE = "0DDBA11A-0000-4000-8000-000000000001"  # capsule_fuzz_platform.h
FLASH_IMAGE = "4A3CA68B-7723-48FB-803D-578CC1FEC44D"
WRAPPERS = ["76F996FD-5836-5461-A0F2-34304B62238D", "69585D92-B50A-4AD7-B265-2EB1AE066574",
            "4E88068B-41B2-4E05-893C-DB0B43F7D348", "0EAB05C1-766A-4805-A039-3081DE0210C7",
            "EED54281-1C11-4358-BF5A-F64995FBF11B"]


def capsule_image(kind, body):
    return uuid.UUID(kind).bytes_le + struct.pack("<III", 28, 0, 28 + len(body)) + body


def payload(version, image, code=b"", instance=0):
    header = struct.pack("<I", version) + uuid.UUID(FMP_IMAGE_TYPE).bytes_le + bytes([1, 0, 0, 0])
    header += struct.pack("<II", len(image), len(code))
    if version >= 2:
        header += struct.pack("<Q", instance)
    if version >= 3:
        header += struct.pack("<Q", 0)
    return header + image + code


def fmp_body(drivers, payloads, offsets=None):
    items = drivers + payloads
    body_start = 8 + 8 * len(items)
    places, at = [], body_start
    for item in items:
        places.append(at)
        at += len(item)
    offsets = places if offsets is None else offsets
    head = struct.pack("<IHH", 1, len(drivers), len(payloads))
    return head + b"".join(struct.pack("<Q", o) for o in offsets) + b"".join(items)


def entry(name, attribute=0, size=100):
    text = (name + "\0").encode("utf-16-le")
    record = struct.pack("<QQQ", 80 + len(text), size, size) + b"\0" * 48
    return record + struct.pack("<Q", attribute) + text


def read(record, reported=None, returned=None):
    first = len(record) if reported is None else reported
    second = len(record) if returned is None else returned
    return struct.pack("<HH", first, second) + record


def capsule_file_seeds():
    image = b"IMAGE-BYTES-0123"
    both = 2 | (2 << 2)  # progress display, two instances
    fails, replay, delete_fails, returns = 0x10, 0x20, 0x40, 0x80
    fmp = capsule_image(FMP_CAPSULE, fmp_body([], [payload(2, image)]))
    gap = fmp_body([], [payload(2, image, b"VC")])
    gap = gap[:8] + struct.pack("<Q", 16 + 24) + b"\xEE" * 24 + gap[16:]
    handled = capsule_image(HANDLED_CAPSULE, b"\1\2\3\4")
    seeds = {
        "v1": bytes([both]) + capsule_image(FMP_CAPSULE, fmp_body([], [payload(1, image, b"CODE")])),
        "v2_backup": bytes([both | 1]) + capsule_image(FMP_CAPSULE, fmp_body([], [payload(2, image, b"", 1)])),
        "v3_two": bytes([both]) + capsule_image(FMP_CAPSULE, fmp_body([], [payload(3, image), payload(2, image)])),
        "driver": bytes([both]) + capsule_image(FMP_CAPSULE, fmp_body([b"MZ\0\0"], [payload(2, image)])),
        "wrapped": bytes([both]) + capsule_image(WRAPPER_CAPSULE, fmp),
        "bad_offsets": bytes([both]) + capsule_image(FMP_CAPSULE, fmp_body([b"MZ"], [payload(2, image)] * 2,
                                                              [32, 500, 480])),
        "other": bytes([0]) + capsule_image(FMP_IMAGE_TYPE, b"\1\2\3\4"),
        "handled": bytes([0]) + handled,
        "short_vendor_code": bytes([both]) + capsule_image(FMP_CAPSULE, fmp_body([], [payload(2, image, b"VC")])),
        "gap_before_first_item": bytes([both]) + capsule_image(FMP_CAPSULE, gap),
        "set_image_fails": bytes([both | fails]) + capsule_image(FMP_CAPSULE, fmp_body([], [payload(3, image, b"CODE", 1)])),
        "backup_replay": bytes([both | replay]) + fmp,
        "backup_replay_fails": bytes([both | replay | fails]) + fmp,
        "backup_undeletable": bytes([both | replay | delete_fails]) + fmp,
        "backup_short": bytes([both | replay]) + fmp[:-3],
        "backup_longer": bytes([both | replay]) + fmp + b"\x77" * 9,
        "backup_handled": bytes([replay]) + handled,
        "backup_wanted_undeletable": bytes([both | 1 | delete_fails]) + fmp,
        "reset_returns": bytes([both | 1 | returns]) + fmp,
        "backup_reset_returns": bytes([both | replay | returns]) + fmp,
    }
    for number, wrapper in enumerate(WRAPPERS, 1):
        seeds["wrapper_%d" % number] = bytes([both]) + capsule_image(wrapper, fmp)
    return seeds


def directory(content, entries):
    """A directory input: the bytes every file holds, then the Read records of its entries."""
    return struct.pack("<H", len(content)) + content + b"".join(read(e) for e in entries)


def capsule_directory_seeds():
    image = b"IMAGE-BYTES-0123"
    fmp = capsule_image(FMP_CAPSULE, fmp_body([], [payload(2, image)]))
    handled = capsule_image(HANDLED_CAPSULE, b"\1\2\3\4")
    flash = capsule_image(FLASH_IMAGE, b"\0" * 8)
    listing = [entry("."), entry("..", 0x10), entry("b.cap"), entry("A.cap"), entry("a.bin"),
               entry("sub", 0x10), entry("hidden.cap", 0x02), entry("fw.old.cap")]
    many = [entry("c%03d.cap" % i, size=len(handled)) for i in range(129, -1, -1)]
    return {
        "listing": directory(b"", listing),
        "no_nul": directory(b"", [entry("x.cap")[:-2]]),
        "short": directory(b"", [b"\0" * 40]),
        "returns_more": struct.pack("<H", 0) + read(entry("big.cap"), returned=400),
        "fmp_files": directory(fmp, [entry(n, size=len(fmp)) for n in ["b.cap", "A.cap", "ro.cap"]]),
        "handled_files": directory(handled, [entry(n, a, len(handled)) for n, a in
                                             [("b.cap", 0), ("fw", 0), ("ro.cap", 1), ("d", 0x10)]]),
        "flash_image": directory(flash, [entry("z.bin", size=len(flash)), entry("a.bin", size=len(flash))]),
        "listed_short_of_file": directory(handled, [entry("long.cap", size=len(handled) - 4)]),
        "many_files": directory(handled, many),
        "parents_17": directory(b"", [entry("..", 0x10)] * 17),
        "parents_30": directory(b"", [entry("..", 0x10)] * 30),  # deep enough for the fallback
        "parents_among_files": directory(handled, [e for i in range(40) for e in
                                                   (entry("..", 0x10), entry("f%02d.cap" % i, size=len(handled)))]),
    }


def main():
    for name, seeds in [("hob_list", hob_list_seeds()),
                        ("capsule_hob_list", capsule_hob_list_seeds()),
                        ("capsule_file", capsule_file_seeds()),
                        ("capsule_directory", capsule_directory_seeds()),
                        ("platform_smbios", platform_smbios_seeds()),
                        ("platform_scenario", platform_scenario_seeds())]:
        folder = os.path.join(HERE, "corpus", name)
        os.makedirs(folder, exist_ok=True)
        for old in os.listdir(folder):
            if old.startswith("seed_"):
                os.remove(os.path.join(folder, old))
        for seed, data in seeds.items():
            with open(os.path.join(folder, "seed_" + seed), "wb") as out:
                out.write(data)


if __name__ == "__main__":
    main()
