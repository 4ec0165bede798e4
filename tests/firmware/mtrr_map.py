"""MTRR values as the stock-firmware runs print them, and the memory map they describe, worked
out from the architecture's rules: fixed ranges below 1 MiB when enabled, variable pairs with UC
over everything and WT over WB, the default type elsewhere."""
import dataclasses
import re

UC, WC, WT, WP, WB = 0, 1, 4, 5, 6
TYPE_NAMES = {UC: "UC", WC: "WC", WT: "WT", WP: "WP", WB: "WB"}
MIB = 1 << 20
GIB = 1 << 30
# First address and bytes per type byte of the eleven fixed-range registers, in MSR order.
FIXED_RANGES = [(0x00000, 0x10000), (0x80000, 0x4000), (0xA0000, 0x4000)] + [
    (0xC0000 + 0x8000 * index, 0x1000) for index in range(8)]

LINE = re.compile(r"^companion: mtrr (\S+) cpu (\d+) (cap|fixed|var) (.*)$")
FIXED_COUNT = len(FIXED_RANGES)


@dataclasses.dataclass
class Processor:
    capabilities: int = 0
    default: int = 0
    fixed: list = dataclasses.field(default_factory=list)
    pairs: dict = dataclasses.field(default_factory=dict)  # index -> (base, mask)
    kinds: set = dataclasses.field(default_factory=set)  # the kinds of line read

    def values(self):
        """Everything the registers hold, for comparing processors."""
        count = self.capabilities & 0xFF
        return (self.capabilities, self.default, tuple(self.fixed),
                tuple(self.pairs.get(index, (0, 0)) for index in range(count)))


def hex_word(word: str) -> int:
    if not re.fullmatch(r"0x[0-9A-Fa-f]+", word):
        raise ValueError(word)
    return int(word, 16)


def read_line(processor: Processor, kind: str, words: list):
    """Stores one line's values; ValueError when the words are not what the kind prints."""
    if kind == "cap":
        if len(words) != 3 or words[1] != "def":
            raise ValueError(words)
        processor.capabilities, processor.default = hex_word(words[0]), hex_word(words[2])
    elif kind == "fixed":
        if len(words) != FIXED_COUNT:
            raise ValueError(words)
        processor.fixed = [hex_word(word) for word in words]
    else:
        if not words or not words[0].isdigit():
            raise ValueError(words)
        first = int(words[0])
        for offset, pair in enumerate(words[1:]):
            base, colon, mask = pair.partition(":")
            if not colon:
                raise ValueError(pair)
            processor.pairs[first + offset] = (hex_word(base), hex_word(mask))


def parse(serial: str):
    """({label: {processor number: Processor}}, malformed) from the companion's mtrr lines;
    malformed holds, as they stand, the mtrr lines that do not hold what their kind prints."""
    found = {}
    malformed = []
    for line in serial.splitlines():
        if not line.startswith("companion: mtrr ") or line.startswith("companion: mtrr inputs "):
            continue
        match = LINE.match(line)
        try:
            if match is None:
                raise ValueError(line)
            label, cpu, kind, rest = match.groups()
            processor = found.setdefault(label, {}).setdefault(int(cpu), Processor())
            read_line(processor, kind, rest.split())
            processor.kinds.add(kind)
        except ValueError:
            malformed.append(line)
    for label, processors in found.items():
        for number, processor in processors.items():
            missing = [kind for kind in ("cap", "fixed", "var") if kind not in processor.kinds]
            if missing:
                malformed.append(f"(no {' or '.join(missing)} line of {label} cpu {number})")
    return found, malformed


def variable_ranges(processor: Processor, width: int):
    """(base, end, type) of every valid pair, in index order."""
    bits = (1 << width) - 1
    address = bits & ~0xFFF
    ranges = []
    for index in range(processor.capabilities & 0xFF):
        base, mask = processor.pairs.get(index, (0, 0))
        if mask & (1 << 11):
            start = base & address
            length = (~(mask & address) & bits) + 1
            ranges.append((start, start + length, base & 0xFF))
    return ranges


def combine(types):
    """The type where pairs overlap, visited in index order: UC wins, WT wins over WB, any other
    overlap goes to the later pair; None where no pair applies."""
    result = None
    for kind in types:
        if result is None or not (result == kind or result == UC or (result == WT and kind == WB)):
            result = kind
    return result


def memory_map(processor: Processor, width: int, with_fixed: bool = True):
    """[(start, end, type)] over [0, 2^width), neighbours of one type merged: all UC when the
    MTRRs are disabled. Without with_fixed, only the default type and the variable pairs."""
    end_of_space = 1 << width
    if not processor.default & (1 << 11):
        return [(0, end_of_space, UC)]
    pieces = []
    fixed_enabled = with_fixed and processor.default & (1 << 10)
    variable = variable_ranges(processor, width)
    if fixed_enabled:
        for (first, unit), value in zip(FIXED_RANGES, processor.fixed):
            for byte in range(8):
                start = first + byte * unit
                pieces.append((start, start + unit, (value >> (8 * byte)) & 0xFF))
    bounds = {MIB if fixed_enabled else 0, end_of_space}
    for start, end, _ in variable:
        bounds.update({min(start, end_of_space), min(end, end_of_space)})
    bounds = sorted(bound for bound in bounds if bound >= (MIB if fixed_enabled else 0))
    for start, end in zip(bounds, bounds[1:]):
        kinds = [kind for low, high, kind in variable if low <= start < high]
        kind = combine(kinds)
        pieces.append((start, end, processor.default & 0x7 if kind is None else kind))
    return merge(pieces)


def merge(pieces):
    merged = []
    for start, end, kind in sorted(pieces):
        if merged and merged[-1][1] == start and merged[-1][2] == kind:
            merged[-1] = (merged[-1][0], end, kind)
        else:
            merged.append((start, end, kind))
    return merged


def type_at(pieces, address):
    return next(kind for start, end, kind in pieces if start <= address < end)


def set_range(pieces, start, end, kind):
    """The map with [start, end) given one type."""
    result = []
    for low, high, old in pieces:
        if low < start:
            result.append((low, min(high, start), old))
        if high > end:
            result.append((max(low, end), high, old))
    result.append((start, end, kind))
    return merge(result)


def describe(pieces) -> str:
    def size(value):
        for unit, name in ((GIB, "GiB"), (MIB, "MiB"), (1024, "KiB")):
            if value and value % unit == 0:
                return f"{value // unit} {name}"
        return hex(value)
    return ", ".join(f"[{size(start) if start else 0}, {size(end)}) {TYPE_NAMES.get(kind, kind)}"
                     for start, end, kind in pieces)
