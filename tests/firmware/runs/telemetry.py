#!/usr/bin/python3
"""Boot telemetry on stock firmware: the telemetry table, hardware error records and
"MotherBoardHealth" through a real ExitBootServices, and what the variables kept after a reset.

Boot 1 loads HwErrRecStoreDxe (the hardware-error-record store stock OVMF lacks), prepares the
HOB list with the telemetry HOBs, loads both drivers, and runs "companion.efi telemetry": the
companion installs two adapters, seeds the records and "MotherBoardHealth", installs an FPDT,
signals ready to boot, checks the table and the records, exits boot services for real, checks
what the exit changed (printing straight to the serial port) and resets through the runtime
services. Boot 2, on the same variable store, checks the variables."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import stock_machine as stock  # noqa: E402

STORE = "HwErrRecStoreDxe.efi"
RESET_LINE = "companion: resetting through the runtime services"
PROMPTS = (stock.CONTINUE_AT_DIMM_PROMPT, stock.START_SCRIPT_AT_ONCE)


def main() -> int:
    args = stock.arguments(__doc__.splitlines()[0])
    machine = stock.Machine(args.work, args.images)
    machine.put_standard_images()
    machine.put_image(STORE)

    first = machine.boot(["fs0:", f"load {STORE}", "companion.efi prepare",
                          *(f"load {driver}" for driver in stock.DRIVERS),
                          "companion.efi telemetry", "reset -s"], PROMPTS, timeout=args.timeout)
    failures = stock.powered_off(first, args.timeout) + stock.drivers_loaded(first)
    failures += [f"boot 1: {failure}" for failure in stock.companion_passed(first)]
    if RESET_LINE not in first.serial:
        failures.append("boot 1 did not reach the runtime reset after ExitBootServices")

    second = machine.boot(["fs0:", f"load {STORE}", "companion.efi telemetry-check", "reset -s"],
                          PROMPTS, timeout=args.timeout)
    failures += stock.powered_off(second, args.timeout)
    failures += [f"boot 2: {failure}" for failure in stock.companion_passed(second)]
    return stock.finish("telemetry", [first, second], failures)


if __name__ == "__main__":
    sys.exit(stock.run_main("telemetry", main))
