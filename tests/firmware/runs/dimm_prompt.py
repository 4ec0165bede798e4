#!/usr/bin/python3
"""The board driver's invalid-DIMM prompt both ways, and not at all.

PcdOverrideDxe gives token 449 the answer of each boot (the stock firmware's own token 449 is
another PCD). With TRUE the prompt shows once the companion installs DriversConnectedProtocol:
'y' typed on the serial console lets the boot go on, 'n' powers the machine off at the prompt,
so nothing the companion would print after it appears. With FALSE no prompt is shown."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import stock_machine as stock  # noqa: E402

# The three texts, back to back with no line break between or after them.
PROMPT_TEXT = ("Error...! Invalid DIMM Population."
               "Slot 0 can't be populated when Slot 1 is not populated on the same channel"
               "Press <Y> to Continue. <N> to Shutdown")
PROMPT_END = b"Press <Y> to Continue. <N> to Shutdown"
# What the companion prints once the installation it makes has returned.
AFTER_INSTALL = "companion: pass DriversConnectedProtocol installed"


def commands(answer: int):
    plain = stock.load_and_run_commands()
    return [plain[0], plain[1], f"companion.efi pcd-bool 449 {answer}", "load PcdOverrideDxe.efi",
            *plain[2:]]


def prompt_shows(boot: stock.Boot) -> list:
    count = boot.serial.count(PROMPT_TEXT)
    return [] if count == 1 else [f"the prompt text showed {count} times, expected once"]


def continued(boot: stock.Boot) -> list:
    failures = prompt_shows(boot) + stock.powered_off(boot) + stock.drivers_loaded(boot)
    failures += stock.companion_passed(boot)
    if PROMPT_TEXT + AFTER_INSTALL not in boot.serial.replace("\n", ""):
        failures.append("the companion did not go on right after the prompt")
    return [f"'y': {failure}" for failure in failures]


def shut_down(boot: stock.Boot) -> list:
    failures = prompt_shows(boot) + stock.drivers_loaded(boot)
    if not boot.ended:
        failures.append("the machine did not power off at the prompt")
    after = boot.serial.split(PROMPT_TEXT, 1)[-1]
    if any(line.startswith("companion: ") for line in after.splitlines()):
        failures.append("the companion printed after the prompt: the boot went on")
    if stock.SUMMARY.search(boot.serial):
        failures.append("the companion printed its summary: the boot went on")
    return [f"'n': {failure}" for failure in failures]


def no_prompt(boot: stock.Boot) -> list:
    failures = stock.powered_off(boot) + stock.drivers_loaded(boot) + stock.companion_passed(boot)
    if "Invalid DIMM Population" in boot.serial:
        failures.append("the prompt showed with the token FALSE")
    return [f"449 FALSE: {failure}" for failure in failures]


def main() -> int:
    args = stock.arguments(__doc__.splitlines()[0])
    machine = stock.Machine(args.work, args.images)
    machine.put_standard_images()
    machine.put_image("PcdOverrideDxe.efi")
    boots = []
    failures = []
    for answer, keys, checks in ((1, b"y", continued), (1, b"n", shut_down), (0, b"y", no_prompt)):
        boot = machine.boot(commands(answer), prompts=[stock.Prompt(PROMPT_END, keys)],
                            timeout=args.timeout)
        boots.append(boot)
        failures += checks(boot) + stock.image_loaded(boot, "PcdOverrideDxe.efi")
    return stock.finish("DIMM prompt", boots, failures)


if __name__ == "__main__":
    sys.exit(stock.run_main("DIMM prompt", main))
