#!/usr/bin/python3
"""Four processors: the board driver's ready-to-boot MTRR load seen on every processor.

MpRecorderDxe wraps the firmware's StartupAllAPs, so each processor's MTRRs are recorded right
after the board driver's procedure ran there (the machine's application processors read 0 in
every MSR again at the start of each call). The run checks that all processors hold the same
values and that the memory map they describe is the boot processor's map from before ready to
boot with only the changes the driver makes: boot-time write-protect and write-combining
overrides turned back into UC, and write-back stretched over the top of memory. Before that,
with no graphics device at the board's configuration window (it reads zero on q35), loading
the drivers must not have changed the MTRRs at all."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import mtrr_map as mtrr  # noqa: E402
import stock_machine as stock  # noqa: E402

PROCESSORS = 4
# The physical-address widths processors report (CPUID 0x80000008).
MIN_WIDTH, MAX_WIDTH = 36, 52
FLASH_BASE, FLASH_SIZE = 0xFF000000, 16 * mtrr.MIB
FOUR_GIB = 4 * mtrr.GIB


def inputs(serial: str):
    """({name: value}, malformed) of the companion's "mtrr inputs" line: name and number pairs;
    the line itself as malformed when its words are not such pairs."""
    for line in serial.splitlines():
        if line.startswith("companion: mtrr inputs "):
            words = line.split()[3:]
            try:
                if len(words) % 2:
                    raise ValueError(line)
                return {words[i]: int(words[i + 1], 0) for i in range(0, len(words), 2)}, []
            except ValueError:
                return {}, [line]
    return {}, []


def expected_map(before: mtrr.Processor, seen: dict, width: int):
    """The before map with the driver's changes, and the changes in words."""
    address_mask = ((1 << width) - 1) & ~0xFFF
    live = mtrr.memory_map(before, width)
    variable = mtrr.memory_map(before, width, with_fixed=False)
    changes = []
    overrides = [(FLASH_BASE, FLASH_SIZE, mtrr.WP, "flash window")]
    vendor = seen.get("graphics-vendor", 0xFFFF)
    aperture = seen.get("aperture", 0) & address_mask
    if vendor not in (0x0000, 0xFFFF) and aperture != 0:
        overrides.append((aperture, 0, mtrr.WC, "graphics aperture"))
    for base, size, match, name in overrides:
        for pair in mtrr.variable_ranges(before, width):
            if pair[0] == base and mtrr.type_at(live, base) == match:
                end = base + (size or pair[1] - pair[0])
                variable = mtrr.set_range(variable, base, end, mtrr.UC)
                changes.append(f"{name} [{base:#x}, {end:#x}) back to UC")
                break
    top = seen.get("top", 0) & (((1 << 39) - 1) & ~((1 << 20) - 1))
    last = [piece for piece in variable if piece[2] == mtrr.WB][-1:]
    if last and top > last[0][1]:
        power = 1 << (top - 1).bit_length()
        start = max(last[0][0], FOUR_GIB)
        if power > start:
            variable = mtrr.set_range(variable, start, power, mtrr.WB)
            changes.append(f"write-back stretched to [{start:#x}, {power:#x})")
    below = [piece for piece in live if piece[0] < mtrr.MIB]
    above = [piece for piece in variable if piece[1] > mtrr.MIB]
    above[0] = (mtrr.MIB, above[0][1], above[0][2])
    below[-1] = (below[-1][0], mtrr.MIB, below[-1][2])
    return mtrr.merge(below + above), changes


def check(boot: stock.Boot) -> list:
    seen, malformed = inputs(boot.serial)
    found, more = mtrr.parse(boot.serial)
    malformed += more
    if malformed:
        return [f"the companion printed MTRR lines that do not parse: {line!r}"
                for line in malformed]
    failures = []
    width = seen.get("width", 0)
    base = found.get("bsp-base", {}).get(0)
    before = found.get("bsp-before", {}).get(0)
    board = found.get("board-call", {})
    after = found.get("bsp-after", {}).get(0)
    if not width or base is None or before is None or after is None:
        return ["the companion printed no MTRRs before the drivers and around ready to boot"]
    if not MIN_WIDTH <= width <= MAX_WIDTH:
        return [f"the companion printed a physical-address width of {width} bits"]
    # Without a graphics device (the window reads zero at its vendor ID) the aperture step
    # must leave the firmware's MTRRs as they were when the drivers loaded.
    if seen.get("graphics-vendor") in (0x0000, 0xFFFF) and base.values() != before.values():
        failures.append("the MTRRs changed while the drivers loaded, with no graphics device: "
                        f"{mtrr.describe(mtrr.memory_map(base, width))} became "
                        f"{mtrr.describe(mtrr.memory_map(before, width))}")
    if sorted(board) != list(range(PROCESSORS)):
        return [f"the board driver's call recorded processors {sorted(board)}, "
                f"expected 0 to {PROCESSORS - 1}"]
    for number, processor in sorted(board.items()):
        if processor.values() != after.values():
            failures.append(f"processor {number} holds other MTRRs than the boot processor: "
                            f"{processor.values()} against {after.values()}")
    if after.default & 0xC07 != 0xC06:
        failures.append(f"default type after ready to boot is {after.default:#x}, expected WB "
                        "with the MTRRs and the fixed ranges enabled")
    expected, changes = expected_map(before, seen, width)
    described = mtrr.memory_map(after, width)
    print(f"stock firmware (mtrr): before ready to boot: "
          f"{mtrr.describe(mtrr.memory_map(before, width))}")
    print(f"stock firmware (mtrr): the driver's changes: {'; '.join(changes) or 'none'}")
    print(f"stock firmware (mtrr): after, on all {PROCESSORS} processors: "
          f"{mtrr.describe(described)}")
    if described != expected:
        failures.append(f"the MTRRs after ready to boot describe {mtrr.describe(described)}, "
                        f"expected {mtrr.describe(expected)}")
    return failures


def main() -> int:
    args = stock.arguments(__doc__.splitlines()[0])
    machine = stock.Machine(args.work, args.images)
    machine.put_standard_images()
    machine.put_image("MpRecorderDxe.efi")
    commands = stock.load_and_run_commands()
    commands[2:2] = ["load MpRecorderDxe.efi", "companion.efi mtrr base"]
    commands[-2:-1] = ["companion.efi mtrr before", commands[-2], "companion.efi mtrr after"]
    boot = machine.boot(commands, smp=PROCESSORS, timeout=args.timeout)
    failures = stock.powered_off(boot, args.timeout) + stock.drivers_loaded(boot)
    failures += stock.image_loaded(boot, "MpRecorderDxe.efi") + stock.fixed_registers_unchanged(boot)
    failures += stock.companion_passed(boot) + check(boot)
    return stock.finish("mtrr", [boot], failures)


if __name__ == "__main__":
    sys.exit(stock.run_main("mtrr", main))
