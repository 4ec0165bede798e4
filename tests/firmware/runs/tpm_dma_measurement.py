#!/usr/bin/python3
"""A TPM 2.0 (swtpm) and "SaSetup" byte 135 = 0: the board driver's "DMA Protection Disabled"
measurement in PCR 7, read back from the stock firmware's event log and replayed.

The companion writes "SaSetup" before the drivers load, plays the platform, then reads the
crypto-agile event log through EFI_TCG2_PROTOCOL.GetEventLog and PCR 7 of every bank through
TPM2_PCR_Read, and writes both to the disk. The host checks that tpm2_eventlog shows exactly one
EV_EFI_ACTION "DMA Protection Disabled" event, in PCR 7, and that replaying PCR 7's events
gives the value the TPM reported in every bank. A second boot without a TPM, "SaSetup" kept,
must go on as any other."""
import hashlib
import pathlib
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import stock_machine as stock  # noqa: E402

DMA_TEXT = b"DMA Protection Disabled"
EV_NO_ACTION = 0x00000003
EV_EFI_ACTION = 0x80000007
# TPM 2.0 algorithm identifiers of the TCG algorithm registry.
HASHES = {0x0004: "sha1", 0x000B: "sha256", 0x000C: "sha384", 0x000D: "sha512"}


def parse_log(log: bytes):
    """(digest sizes by algorithm, [(pcr, type, {algorithm: digest}, data)]) of a crypto-agile
    log: a first event in the TPM 1.2 form carrying the Spec ID event, then TCG_PCR_EVENT2s."""
    pcr, kind = struct.unpack_from("<II", log, 0)
    (size,) = struct.unpack_from("<I", log, 28)
    spec = log[32:32 + size]
    if kind != EV_NO_ACTION or not spec.startswith(b"Spec ID Event03\0"):
        raise ValueError("the log does not start with a Spec ID event")
    (count,) = struct.unpack_from("<I", spec, 24)
    sizes = dict(struct.unpack_from("<HH", spec, 28 + 4 * index) for index in range(count))
    events = []
    offset = 32 + size
    while offset < len(log):
        pcr, kind, digests = struct.unpack_from("<III", log, offset)
        offset += 12
        values = {}
        for _ in range(digests):
            (algorithm,) = struct.unpack_from("<H", log, offset)
            values[algorithm] = log[offset + 2:offset + 2 + sizes[algorithm]]
            offset += 2 + sizes[algorithm]
        (size,) = struct.unpack_from("<I", log, offset)
        events.append((pcr, kind, values, log[offset + 4:offset + 4 + size]))
        offset += 4 + size
    if offset != len(log):
        raise ValueError(f"the last event runs {offset - len(log)} bytes past the log")
    return sizes, events


def replay(events, pcr_index: int, algorithm: int, size: int) -> bytes:
    """PCR value after extending each of the PCR's measured events in log order, from zero."""
    value = bytes(size)
    for pcr, kind, digests, _ in events:
        if pcr == pcr_index and kind != EV_NO_ACTION:
            value = hashlib.new(HASHES[algorithm], value + digests[algorithm]).digest()
    return value


def parse_pcr_reads(records: bytes) -> dict:
    """{algorithm: PCR 7 value} from the companion's TPM2_PCR_Read responses."""
    values = {}
    offset = 0
    while offset + 4 <= len(records):
        algorithm, length = struct.unpack_from("<HH", records, offset)
        response = records[offset + 4:offset + 4 + length]
        offset += 4 + length
        _, _, code = struct.unpack_from(">HII", response, 0)
        if code != 0:
            raise ValueError(f"TPM2_PCR_Read of bank {algorithm:#06x} answered {code:#x}")
        (selections,) = struct.unpack_from(">I", response, 14)
        at = 18
        for _ in range(selections):
            at += 3 + response[at + 2]
        (digests,) = struct.unpack_from(">I", response, at)
        if digests != 1:
            raise ValueError(f"TPM2_PCR_Read of bank {algorithm:#06x} gave {digests} digests")
        (size,) = struct.unpack_from(">H", response, at + 4)
        values[algorithm] = response[at + 6:at + 6 + size]
    return values


def eventlog_tool(log_path: pathlib.Path) -> list:
    """Failures unless tpm2_eventlog reads the log without complaint and shows the one event."""
    result = subprocess.run(["tpm2_eventlog", str(log_path)], capture_output=True, text=True)
    if result.returncode != 0 or result.stderr.strip():
        return [f"tpm2_eventlog failed ({result.returncode}): {result.stderr.strip()}"]
    blocks = result.stdout.split("- EventNum:")[1:]
    actions = [block for block in blocks if "EventType: EV_EFI_ACTION" in block
               and DMA_TEXT.decode() in block]
    if len(actions) != 1:
        return [f"tpm2_eventlog shows {len(actions)} EV_EFI_ACTION events "
                f"\"{DMA_TEXT.decode()}\", expected one"]
    if "PCRIndex: 7\n" not in actions[0]:
        return [f"tpm2_eventlog shows the event outside PCR 7:{actions[0]}"]
    return []


def check_measurement(machine: stock.Machine) -> list:
    log = machine.read_file("tpm/eventlog.bin")
    reads = machine.read_file("tpm/pcr7.bin")
    if not log or not reads:
        return ["the companion left no event log or PCR values on the disk"]
    log_path = machine.work / "eventlog.bin"
    log_path.write_bytes(log)
    failures = eventlog_tool(log_path)
    try:
        sizes, events = parse_log(log)
        reported = parse_pcr_reads(reads)
    except (ValueError, KeyError, struct.error) as error:
        return failures + [f"the event log or the PCR reads do not parse: {error}"]
    dma = [event for event in events if event[3] == DMA_TEXT]
    if len(dma) != 1 or dma[0][:2] != (7, EV_EFI_ACTION):
        failures.append(f"the log holds {len(dma)} events with the text, expected one "
                        "EV_EFI_ACTION in PCR 7")
    else:
        for algorithm, digest in dma[0][2].items():
            if digest != hashlib.new(HASHES[algorithm], DMA_TEXT).digest():
                failures.append(f"the event's {HASHES[algorithm]} digest is not the hash of its "
                                "23 bytes of text")
    for algorithm, size in sizes.items():
        if algorithm not in HASHES:
            continue
        expected = replay(events, 7, algorithm, size)
        if reported.get(algorithm) != expected:
            failures.append(f"PCR 7 ({HASHES[algorithm]}) reads "
                            f"{reported.get(algorithm, b'').hex()}, the log replays to "
                            f"{expected.hex()}")
        else:
            print(f"stock firmware (TPM): PCR 7 {HASHES[algorithm]} {expected.hex()} "
                  f"replayed from {sum(1 for e in events if e[0] == 7)} events")
    return failures


def start_tpm(work: pathlib.Path):
    for tool, package in (("swtpm", "swtpm"), ("tpm2_eventlog", "tpm2-tools")):
        if shutil.which(tool) is None:
            sys.exit(f"stock firmware: {tool} is missing (./dxe setup installs {package})")
    state = work / "tpm-state"
    state.mkdir()
    socket_path = work / "swtpm.sock"
    tpm = subprocess.Popen(
        ["swtpm", "socket", "--tpm2", "--tpmstate", f"dir={state}", "--terminate",
         "--ctrl", f"type=unixio,path={socket_path}", "--log", f"file={work / 'swtpm.log'}"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 10
    while not socket_path.exists() and tpm.poll() is None and time.monotonic() < deadline:
        time.sleep(0.05)
    if not socket_path.exists():
        tpm.kill()
        sys.exit(f"stock firmware: swtpm did not start (see {work / 'swtpm.log'})")
    return tpm, ["-chardev", f"socket,id=chrtpm,path={socket_path}",
                 "-tpmdev", "emulator,id=tpm0,chardev=chrtpm", "-device", "tpm-tis,tpmdev=tpm0"]


def main() -> int:
    args = stock.arguments(__doc__.splitlines()[0])
    machine = stock.Machine(args.work, args.images)
    machine.put_standard_images()
    commands = stock.load_and_run_commands()
    commands[2:2] = ["companion.efi sa-setup 135 0"]
    commands[-1:-1] = ["companion.efi tpm-record"]
    tpm, qemu_tpm = start_tpm(args.work)
    try:
        boot = machine.boot(commands, extra_qemu=qemu_tpm, timeout=args.timeout)
    finally:
        try:
            tpm.wait(timeout=5)
        except subprocess.TimeoutExpired:
            tpm.kill()
            tpm.wait()
    failures = stock.powered_off(boot, args.timeout) + stock.drivers_loaded(boot)
    failures += stock.companion_passed(boot) + check_measurement(machine)
    # The same machine, "SaSetup" still there, without a TPM: the measurement is armed but finds
    # neither protocol, and the boot goes on as ever.
    without = machine.boot(stock.load_and_run_commands(), timeout=args.timeout)
    failures += [f"without a TPM: {failure}" for failure in
                 stock.powered_off(without, args.timeout) + stock.drivers_loaded(without)
                 + stock.companion_passed(without)]
    return stock.finish("TPM", [boot, without], failures)


if __name__ == "__main__":
    sys.exit(stock.run_main("TPM", main))
