#!/usr/bin/python3
"""Remakes the seed inputs of the TCG fuzzers (sequences of protocol calls, as the fuzzers read
them: one byte per call, then its arguments; buffers as a two-byte length and their bytes), and
of the SMBIOS protocol fuzzer (sequences of protocol calls on SMBIOS structures)."""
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


if __name__ == "__main__":
    tcg2()
    tcg12()
