#!/usr/bin/python3
"""Lists every privileged or machine-specific instruction form in each image and fails when image
mode has no handler for one, so that a new instruction in the code cannot reach a boot unhandled.

The code is read with llvm-objdump; the jump tables the compiler leaves in .text are told apart
from code with the image's link map (a table runs from the address a RIP-relative LEA loads, when
that is no function, to the next function). Each form found goes through image_decode_tool, built
from the trap handler's own decoder."""
import pathlib
import re
import subprocess
import sys

# Instructions that fault in user mode, that the host processor answers instead of the board, or
# that do not fault but read or spend what the board emulates (the interrupt flag, pause time).
MACHINE = {
    "in", "inb", "inw", "inl", "out", "outb", "outw", "outl", "insb", "insw", "insl", "outsb",
    "outsw", "outsl", "rdmsr", "wrmsr", "cpuid", "rdtsc", "rdtscp", "rdpmc", "cli", "sti", "hlt",
    "wbinvd", "invd", "invlpg", "lgdt", "lidt", "lldt", "ltr", "sgdt", "sidt", "sldt", "str",
    "lmsw", "smsw", "clts", "swapgs", "sysretq", "sysretl", "iretq", "iretl", "xsetbv",
    "monitor", "mwait", "pushf", "pushfq", "pushfw", "popf", "popfq", "popfw", "pause", "int",
    "into",
}

LINE = re.compile(r"^\s*([0-9a-f]+):\s+((?:[0-9a-f]{2} )+)\s*(\S+)?\s*(.*)$")
LEA_TARGET = re.compile(r"leaq\s+-?\d+\(%rip\).*#\s+0x([0-9a-f]+)")


def link_map(path):
    """Preferred base and the addresses of every symbol in .text (section 0001)."""
    base, functions = None, set()
    for line in path.read_text().splitlines():
        if "Preferred load address is" in line:
            base = int(line.split()[-1], 16)
        fields = line.split()
        if len(fields) >= 3 and fields[0].startswith("0001:") and re.fullmatch(r"[0-9a-f]{16}", fields[2]):
            functions.add(int(fields[2], 16))
    return base, sorted(functions)


def disassembly(objdump, image):
    out = subprocess.run([objdump, "-d", "--no-show-raw-insn", str(image)], check=True,
                         capture_output=True, text=True).stdout
    raw = subprocess.run([objdump, "-d", str(image)], check=True, capture_output=True,
                         text=True).stdout
    rows = []
    for line in raw.splitlines():
        found = LINE.match(line)
        if found:
            rows.append((int(found.group(1), 16), bytes.fromhex(found.group(2).replace(" ", "")),
                         found.group(3) or "", found.group(4)))
    del out
    return rows


def data_ranges(rows, functions):
    """Ranges of .text that hold data: from each LEA target that is no function to the next one."""
    starts = set(functions)
    ranges = []
    for _, _, mnemonic, operands in rows:
        found = LEA_TARGET.search(f"{mnemonic} {operands}")
        if not found:
            continue
        target = int(found.group(1), 16)
        if target in starts or not functions or target < functions[0]:
            continue
        later = [f for f in functions if f > target]
        ranges.append((target, later[0] if later else float("inf")))
    return ranges


def machine_forms(rows, data):
    """(mnemonic and operands, instruction bytes with what follows) of each machine instruction."""
    found = []
    for index, (address, code, mnemonic, operands) in enumerate(rows):
        if any(start <= address < end for start, end in data):
            continue
        control = mnemonic.startswith("mov") and re.search(r"%(cr|dr)\d", operands)
        if mnemonic not in MACHINE and not control:
            continue
        following = b"".join(row[1] for row in rows[index + 1:index + 4])
        found.append((f"{mnemonic} {operands}".strip(), address, code + following))
    return found


def main():
    if len(sys.argv) < 5:
        print("usage: check_machine_instructions.py OBJDUMP DECODE_TOOL IMAGES_DIR NAME...",
              file=sys.stderr)
        return 2
    objdump, tool, images = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3])
    failed = False
    for name in sys.argv[4:]:
        base, functions = link_map(images / f"{name}.map")
        if base is None or not functions:
            print(f"{name}: no link map at {images / (name + '.map')}")
            failed = True
            continue
        rows = disassembly(objdump, images / f"{name}.efi")
        forms = machine_forms(rows, data_ranges(rows, functions))
        answers = subprocess.run([tool], input="".join(" ".join(f"{b:02x}" for b in code) + "\n"
                                                       for _, _, code in forms),
                                 check=True, capture_output=True, text=True).stdout.splitlines()
        print(f"{name}: {len(forms)} machine instructions")
        seen = {}
        for (text, address, _), answer in zip(forms, answers):
            seen.setdefault(text, [answer, []])[1].append(address - base)
        for text, (answer, offsets) in sorted(seen.items()):
            where = ", ".join(f"+0x{offset:x}" for offset in offsets[:4])
            print(f"  {text:<28} {answer:<16} at {where}")
            if answer == "unhandled":
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
