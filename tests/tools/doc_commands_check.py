#!/usr/bin/env python3
"""Keeps the docs' command lines honest: every `./dxe ...` command line in README.md and docs/
(code blocks and inline code) must parse, which the launcher checks and stops at before setting
anything up (DXE_PARSE_ONLY), and a command named alone must have its --help; and the README names the commands as the launcher runs them, not the
programs behind them (dxe-boot, dxe-diff). Usage: doc_commands_check.py REPO"""
import glob
import os
import re
import shlex
import subprocess
import sys
import tempfile

# A command line stops at the shell's own syntax.
SHELL_END = re.compile(r"\s(\||&&|;|>|<|2>|#)")


def commands(text):
    """(line number, command) for each ./dxe or ../dxe command line of a Markdown text."""
    found = []
    for number, line in enumerate(text.splitlines(), 1):
        candidates = re.findall(r"`((?:\.\.?/)+dxe(?: [^`]*)?)`", line)
        code = line.strip()
        if (line.startswith("    ") or line.startswith("\t") or code.startswith("./dxe")) and \
                re.match(r"(?:\.\.?/)+dxe\b", code):
            candidates.append(code)
        for command in candidates:
            command = SHELL_END.split(" " + command)[0].strip()
            found.append((number, command))
    return found


def is_synopsis(command):
    """A usage line: [optional parts] or repeats (...); placeholders such as FILE parse as any
    value does."""
    return "[" in command or "..." in command


def main():
    repo = os.path.abspath(sys.argv[1])
    launcher = os.path.join(repo, "dxe")
    files = [os.path.join(repo, "README.md")] + sorted(glob.glob(os.path.join(repo, "docs", "*.md")))
    failures, checked = [], 0
    env = dict(os.environ, DXE_PARSE_ONLY="1")
    with tempfile.TemporaryDirectory() as cwd:
        for path in files:
            with open(path, encoding="utf-8") as f:
                text = f.read()
            name = os.path.relpath(path, repo)
            if name == "README.md":
                for number, line in enumerate(text.splitlines(), 1):
                    if re.search(r"`dxe-(boot|diff|import)\b", line):
                        failures.append(f"{name}:{number}: names a program, not its ./dxe command: {line.strip()}")
            for number, command in commands(text):
                if is_synopsis(command):
                    continue
                words = shlex.split(command)
                # A command named in prose ("`./dxe diff`"): its help must exist.
                arguments = words[1:] + ["--help"] if len(words) <= 2 else words[1:]
                run = subprocess.run([launcher] + arguments, cwd=cwd, env=env,
                                     capture_output=True, text=True, timeout=60)
                checked += 1
                if run.returncode != 0:
                    failures.append(f"{name}:{number}: '{command}' does not parse "
                                    f"(exit {run.returncode}): {(run.stdout + run.stderr).strip()}")
    for failure in failures:
        print("FAIL:", failure)
    print(f"{checked} command lines parsed, {len(failures)} problems")
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
