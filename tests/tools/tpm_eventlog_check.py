#!/usr/bin/env python3
"""Boots the DMA-protection-off scenario with --export and checks the TPM export two ways:
the event log is parsed here from the PC client firmware profile's layouts (Spec ID Event03,
then TCG_PCR_EVENT2 records) and replayed with hashlib against the PCR values the TPM reported
(tpm/pcrs.json); and tpm2_eventlog (tpm2-tools) parses the same file and shows the one
EV_EFI_ACTION "DMA Protection Disabled" event in PCR 7. Skips the second part when
tpm2_eventlog is missing.
Usage: tpm_eventlog_check.py DXE_BOOT SCENARIO WORK_DIR"""
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys

SKIP = 77
EV_NO_ACTION = 0x00000003
EV_EFI_ACTION = 0x80000007
ALGORITHMS = {0x0004: "sha1", 0x000B: "sha256", 0x000C: "sha384", 0x000D: "sha512"}


def parse_log(data):
    """The records of a crypto-agile log: (pcr, type, {bank: digest}, event data)."""
    pcr, kind = struct.unpack_from("<II", data, 0)
    (size,) = struct.unpack_from("<I", data, 28)
    spec = data[32:32 + size]
    if kind != EV_NO_ACTION or pcr != 0 or spec[:16] != b"Spec ID Event03\0":
        raise ValueError("the log does not open with the Spec ID Event03 record")
    (count,) = struct.unpack_from("<I", spec, 24)
    sizes = {}
    for i in range(count):
        alg, digest_size = struct.unpack_from("<HH", spec, 28 + 4 * i)
        sizes[alg] = digest_size
    records = []
    at = 32 + size
    while at < len(data):
        pcr, kind, digests = struct.unpack_from("<III", data, at)
        at += 12
        values = {}
        for _ in range(digests):
            (alg,) = struct.unpack_from("<H", data, at)
            values[ALGORITHMS[alg]] = data[at + 2:at + 2 + sizes[alg]]
            at += 2 + sizes[alg]
        (event_size,) = struct.unpack_from("<I", data, at)
        records.append((pcr, kind, values, data[at + 4:at + 4 + event_size]))
        at += 4 + event_size
    if at != len(data):
        raise ValueError("the last record runs past the log")
    return [ALGORITHMS[a] for a in sizes], records


def reset_value(bank, pcr):
    """After TPM2_Startup at locality 0: zeros, ones in the dynamic-root PCRs 17 to 22."""
    size = hashlib.new(bank).digest_size
    return b"\xff" * size if 17 <= pcr <= 22 else bytes(size)


def replay(banks, records):
    pcrs = {bank: {} for bank in banks}
    for pcr, kind, digests, _ in records:
        if kind == EV_NO_ACTION:
            continue  # not extended
        for bank in banks:
            old = pcrs[bank].get(pcr, reset_value(bank, pcr))
            pcrs[bank][pcr] = hashlib.new(bank, old + digests[bank]).digest()
    return pcrs


def main():
    tool, scenario, work = sys.argv[1], sys.argv[2], sys.argv[3]
    shutil.rmtree(work, ignore_errors=True)
    subprocess.run([tool, scenario, "--export", work], check=True, capture_output=True)
    log_path = os.path.join(work, "tpm", "eventlog.bin")
    with open(log_path, "rb") as f:
        banks, records = parse_log(f.read())
    with open(os.path.join(work, "tpm", "pcrs.json")) as f:
        reported = json.load(f)
    problems = []
    if sorted(banks) != sorted(reported):
        problems.append(f"log banks {banks}, TPM banks {sorted(reported)}")
    actions = [r for r in records if r[1] == EV_EFI_ACTION]
    if len(actions) != 1 or actions[0][0] != 7 or actions[0][3] != b"DMA Protection Disabled":
        problems.append(f"expected one EV_EFI_ACTION in PCR 7, found {actions}")
    for pcr, kind, digests, event in actions:
        for bank, digest in digests.items():
            if hashlib.new(bank, event).digest() != digest:
                problems.append(f"{bank} digest of the action is not the hash of its text")
    replayed = replay(banks, records)
    for bank in banks:
        for index, value in reported.get(bank, {}).items():
            expected = replayed[bank].get(int(index), reset_value(bank, int(index)))
            if expected.hex() != value:
                problems.append(f"{bank} PCR {index}: log replays to {expected.hex()}, TPM {value}")

    eventlog = shutil.which("tpm2_eventlog")
    if eventlog is None:
        print("tpm2_eventlog is not installed (apt-get install tpm2-tools): its part skipped")
    else:
        run = subprocess.run([eventlog, log_path], capture_output=True, text=True)
        text = run.stdout
        if run.returncode != 0:
            problems.append(f"tpm2_eventlog failed: {run.stderr.strip()}")
        blocks = text.split("- EventNum:")
        efi_actions = [b for b in blocks if "EventType: EV_EFI_ACTION" in b]
        if len(efi_actions) != 1 or "PCRIndex: 7" not in efi_actions[0] or \
                "DMA Protection Disabled" not in efi_actions[0]:
            problems.append("tpm2_eventlog does not show one EV_EFI_ACTION "
                            "\"DMA Protection Disabled\" in PCR 7:\n" + text)
        for bank in banks:
            line = f"7  : 0x{reported[bank]['7']}"
            if line not in text:
                problems.append(f"tpm2_eventlog's {bank} PCR 7 is not the TPM's ({line})")

    for problem in problems:
        print("FAIL:", problem)
    if not problems:
        print(f"{len(records)} records replay to the TPM's PCRs in {', '.join(banks)}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
