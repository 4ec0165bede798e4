#!/usr/bin/python3
"""Remakes the seed inputs of the TCG fuzzers (sequences of protocol calls, as the fuzzers read
them: one byte per call, then its arguments; buffers as a two-byte length and their bytes), and
of the SMBIOS protocol fuzzer (sequences of calls on SMBIOS structures: records as the standard
lays them out, strings, handles)."""
import pathlib
import struct

ROOT = pathlib.Path(__file__).resolve().parent / "corpus"


def buffer(data: bytes) -> bytes:
    return struct.pack("<H", len(data)) + data


def tcg2_event(pcr: int, kind: int, data: bytes) -> bytes:
    header = struct.pack("<IHII", 14, 1, pcr, kind)
    return struct.pack("<I", 4 + len(header) + len(data)) + header + data


def tcg12_event(pcr: int, kind: int, data: bytes) -> bytes:
    return struct.pack("<II", pcr, kind) + bytes(20) + struct.pack("<I", len(data)) + data


def tpm2_command(code: int, body: bytes) -> bytes:
    return struct.pack(">HII", 0x8001, 10 + len(body), code) + body


def tpm12_command(ordinal: int, body: bytes) -> bytes:
    return struct.pack(">HII", 0x00C1, 10 + len(body), ordinal) + body


def write(folder: str, name: str, data: bytes):
    path = ROOT / folder
    path.mkdir(exist_ok=True)
    (path / f"seed_{name}").write_bytes(data)


def tcg2():
    action = tcg2_event(7, 0x80000007, b"DMA Protection Disabled")
    write("platform_tcg_event", "measure_action", b"\x00\x00" + buffer(action))
    write("platform_tcg_event", "measure_log_only", b"\x00\x01" + buffer(action))
    write("platform_tcg_event", "hash_apart", b"\x01\x00" + buffer(b"payload" * 9) +
          buffer(tcg2_event(0, 0xD, b"")) + b"\x00")
    write("platform_tcg_event", "capability_and_log",
          b"\x02\x24" + b"\x02\x1c" + b"\x03\x02" + b"\x03\x01" + b"\x05" + b"\x06\x00")
    read_pcr = tpm2_command(0x17E, struct.pack(">IHB3s", 1, 0x000B, 3, b"\x80\x00\x00"))
    capability = tpm2_command(0x17A, struct.pack(">III", 5, 0, 1))
    write("platform_tcg_event", "submit", b"\x04" + buffer(read_pcr) + buffer(bytes(256)) +
          b"\x04" + buffer(capability) + buffer(bytes(64)))
    write("platform_tcg_event", "set_banks", b"\x06\x01\x02\x00\x00\x00" + b"\x06\x00")
    many = b"".join(b"\x00\x00" + buffer(tcg2_event(i % 24, 0x80000007, b"x" * 40))
                    for i in range(12))
    write("platform_tcg_event", "fill_the_log", b"\x00" + many)


def tcg12():
    action = tcg12_event(7, 0x80000007, b"DMA Protection Disabled")
    write("platform_tcg12_event", "measure_action",
          b"\x00\x00" + buffer(action) + buffer(action) + b"\x00")
    write("platform_tcg12_event", "measure_apart",
          b"\x00\x01" + buffer(b"payload" * 5) + buffer(tcg12_event(0, 0xD, b"")) + b"\x01")
    write("platform_tcg12_event", "log_only", b"\x01" + buffer(action) + b"\x00")
    write("platform_tcg12_event", "hash_all", b"\x02" + buffer(b"abc") + b"\x01")
    pcr_read = tpm12_command(0x15, struct.pack(">I", 7))
    write("platform_tcg12_event", "pass_through", b"\x03" + buffer(pcr_read) + buffer(bytes(64)))
    write("platform_tcg12_event", "status_check", b"\x04\x20\x04\x00")
    many = b"".join(b"\x00\x00" + buffer(tcg12_event(i % 24, 0x80000007, b"y" * 40)) +
                    buffer(tcg12_event(i % 24, 0x80000007, b"y" * 40)) + b"\x00"
                    for i in range(14))
    write("platform_tcg12_event", "fill_the_log", b"\x00" + many)


def structure(kind: int, formatted: bytes, strings: list, handle: int = 0xFFFE) -> bytes:
    head = struct.pack("<BBH", kind, 4 + len(formatted), handle) + formatted
    text = b"".join(s + b"\0" for s in strings) or b"\0"
    return head + text + b"\0"


def smbios():
    system = structure(1, bytes([1, 2, 0, 3]) + bytes(16) + bytes([6, 0, 0]),
                       [b"Contoso", b"CX-7", b"1.0"])
    processor = structure(4, bytes([1, 3, 0xC6, 2]) + bytes(8) + bytes([0, 0x8B]) + bytes(6) +
                          struct.pack("<HHH", 0xFFFF, 0xFFFF, 0xFFFF) + bytes(6),
                          [b"CPU0", b"Intel"])
    cache = structure(7, bytes([1]) + struct.pack("<HHH", 0x180, 256, 256) + bytes(8),
                      [b"L1 Cache"])
    fvi = structure(221, bytes([1, 1, 0, 1, 2, 3, 4, 0, 0]), [b"EC Firmware", b"1.20"])
    end = structure(127, b"", [])
    add = lambda record: b"\x00" + buffer(record)
    write("platform_smbios", "records", add(system) + add(processor) + add(cache) + add(fvi) +
          add(end) + b"\x04\x01")
    write("platform_smbios", "named_and_again", add(system) + b"\x01\x00" + buffer(system) +
          b"\x01\xf0\x05\x00" + buffer(structure(1, bytes(4), [], 5)) + b"\x04\x01")
    write("platform_smbios", "update_strings", add(system) + b"\x02\x00\x02" +
          buffer(b"Fabrikam\0") + b"\x02\x00\x09" + buffer(b"x\0") +
          b"\x02\x00\x01" + buffer(b"no terminator"))
    write("platform_smbios", "remove_and_walk", add(system) + add(cache) + add(cache) +
          b"\x03\x01" + b"\x03\x01" + b"\x03\xff" + b"\x04\x07")
    write("platform_smbios", "malformed", add(b"\x01\x03") + add(b"\x01\x10\xfe\xff") +
          add(structure(2, bytes(4), [b"open"])[:-2]))


if __name__ == "__main__":
    tcg2()
    tcg12()
    smbios()
