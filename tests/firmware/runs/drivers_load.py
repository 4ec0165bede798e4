#!/usr/bin/python3
"""Both drivers loaded by the stock firmware's shell, the companion playing the platform around
them: HOBs before, the drivers-connected milestone and the boot event groups after, then the
SMBIOS records and the machine's health checked and the machine powered off."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import stock_machine as stock  # noqa: E402


def main() -> int:
    args = stock.arguments(__doc__.splitlines()[0])
    machine = stock.Machine(args.work, args.images)
    machine.put_standard_images()
    boot = machine.boot(stock.load_and_run_commands(), timeout=args.timeout)
    failures = stock.powered_off(boot, args.timeout) + stock.drivers_loaded(boot)
    failures += stock.companion_passed(boot) + stock.fixed_registers_unchanged(boot)
    return stock.finish("drivers load", [boot], failures)


if __name__ == "__main__":
    sys.exit(stock.run_main("drivers load", main))
