#!/usr/bin/python3
"""The stock-firmware harness without QEMU: a stand-in program on the serial console's place
shows that every byte reaches the log and keys reach the program, and the MTRR checks meet
output cut short as a failure that quotes it."""
import contextlib
import importlib.util
import io
import pathlib
import sys
import tempfile
import time
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import stock_machine as stock  # noqa: E402


def load_run(name: str):
    spec = importlib.util.spec_from_file_location(name, HERE / "runs" / f"{name}.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


mtrr_run = load_run("mtrr_four_processors")

# A console that prints 200000 numbered lines at full speed, then a prompt without a line end,
# echoes the key it gets and ends.
BURST_THEN_PROMPT = r"""
import sys
out = sys.stdout.buffer
for number in range(200000):
    out.write(b"line %d\r\n" % number)
out.write(b"\x1b[1mPress <Y> to Continue.\x1b[0m")
out.flush()
key = sys.stdin.buffer.read(1)
out.write(b"\r\nkey " + key + b"\r\n")
"""


class Console(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.logs = pathlib.Path(self.folder.name)

    def tearDown(self):
        self.folder.cleanup()

    def test_every_byte_logged_and_the_key_typed_at_the_prompt(self):
        ended = stock.run_console([sys.executable, "-c", BURST_THEN_PROMPT], self.logs,
                                  time.monotonic() + 120,
                                  [stock.Prompt(b"Press <Y> to Continue.", b"y")])
        self.assertTrue(ended)
        lines = stock.readable((self.logs / "serial.log").read_bytes()).splitlines()
        self.assertEqual(lines[:200000], [f"line {number}" for number in range(200000)])
        self.assertEqual(lines[200000:], ["Press <Y> to Continue.", "key y"])

    def test_a_console_that_never_ends_is_killed_at_the_deadline(self):
        # The stand-in sleeps for 10 minutes: without the kill this test hangs until the time-out.
        ended = stock.run_console([sys.executable, "-c", "import time; time.sleep(600)"],
                                  self.logs, time.monotonic() + 1, [])
        self.assertFalse(ended)


# The machine's MTRRs as the companion prints them (cap, def, fixed, pairs), for every record.
CAP = "cap 0x508 def 0xC06"
FIXED = "fixed " + " ".join(["0x0606060606060606"] * 2 + ["0x0000000000000000"] * 9)
PAIRS = "var 0 0x80000000:0xFF80000800 0xE000000000:0xE000000800" + " 0x0:0x0" * 6
INPUTS = ("companion: mtrr inputs graphics-vendor 0x0000 aperture 0x0000000000000000 "
          "top 0x0000000000000000 width 40")


def mtrr_serial(replace=None) -> str:
    """The lines of a passing run; replace maps a line to the line printed instead."""
    lines = [INPUTS]
    for label, processors in (("bsp-base", [0]), ("bsp-before", [0]), ("board-call", range(4)),
                              ("bsp-after", [0])):
        for number in processors:
            lines += [f"companion: mtrr {label} cpu {number} {kind}"
                      for kind in (CAP, FIXED, PAIRS)]
    replace = replace or {}
    return "\n".join(replace.get(line, line) for line in lines) + "\n"


def boot(serial: str) -> stock.Boot:
    return stock.Boot(True, 1.0, serial, b"", "", pathlib.Path("boot-1"))


class MtrrOutput(unittest.TestCase):
    def check(self, serial):
        with contextlib.redirect_stdout(io.StringIO()):
            return mtrr_run.check(boot(serial))

    def test_the_whole_output_passes(self):
        self.assertEqual(self.check(mtrr_serial()), [])

    def test_output_cut_short_fails_quoting_the_line(self):
        after = "companion: mtrr bsp-after cpu 0 "
        cases = {
            "a pair without its mask": (after + PAIRS, after + PAIRS.replace(":0xFF80000800", "")),
            "a cut value": (after + PAIRS, after + PAIRS.replace("0xE000000800", "0xE0000x")),
            "the default type lost": (after + CAP, after + "cap 0x508 d"),
            "a fixed value lost": (after + FIXED, after + FIXED.rsplit(" ", 1)[0]),
            "the width lost": (INPUTS, INPUTS.removesuffix(" 40")),
            "a line cut before its kind": (after + CAP, "companion: mtrr bsp-after cpu"),
        }
        for name, (line, printed) in cases.items():
            with self.subTest(name):
                failures = self.check(mtrr_serial({line: printed}))
                self.assertTrue(any(repr(printed) in failure for failure in failures), failures)

    def test_a_missing_line_fails_naming_the_processor(self):
        failures = self.check(mtrr_serial({"companion: mtrr board-call cpu 2 " + FIXED: ""}))
        self.assertIn("no fixed line of board-call cpu 2", " ".join(failures))


class RunMain(unittest.TestCase):
    def test_a_check_that_stops_fails_the_run_with_its_error(self):
        def main():
            return int("0xFE000 status", 16)

        printed = io.StringIO()
        with contextlib.redirect_stdout(printed), contextlib.redirect_stderr(printed):
            status = stock.run_main("sample", main)
        self.assertEqual(status, 1)
        self.assertIn("stock firmware (sample): the checks stopped on ValueError", printed.getvalue())
        self.assertIn("'0xFE000 status'", printed.getvalue())
        self.assertNotIn("Traceback", printed.getvalue())


if __name__ == "__main__":
    unittest.main()
