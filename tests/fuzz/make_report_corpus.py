#!/usr/bin/python3
"""Remakes the report fuzzer's seeds from real reports: every example scenario and the reference
board booted with dxe-boot --json, cut into one small report per section of each boot (so that
every part of the page and the text is reached from a seed of a few KB), plus each scenario's
first boot whole.

usage: make_report_corpus.py BUILD_DIR  (the host tree, e.g. build/host)"""
import hashlib
import json
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
OUT = ROOT / "tests/fuzz/corpus/platform_report"
KEEP = ("boot", "ended-by")  # what every cut keeps of its boot


def reports(build: pathlib.Path):
    tool = build / "tools/dxe-boot"
    yield "reference", subprocess.run([tool, "--json"], check=True, capture_output=True).stdout
    for scenario in sorted((ROOT / "docs/scenarios").glob("*.json")):
        run = subprocess.run([tool, scenario, "--json"], capture_output=True)
        if run.returncode == 0:
            yield scenario.stem, run.stdout


WRITTEN = set()


def write(name: str, report: dict):
    text = json.dumps(report, separators=(",", ":")).encode()
    digest = hashlib.sha1(text).hexdigest()[:12]
    if digest not in WRITTEN:
        WRITTEN.add(digest)
        (OUT / f"seed_{name}_{digest}").write_bytes(text)


def main():
    build = pathlib.Path(sys.argv[1])
    for old in OUT.glob("seed_*"):
        old.unlink()
    sections = set()
    for name, raw in reports(build):
        report = json.loads(raw)
        head = {k: v for k, v in report.items() if k != "boots"}
        write(f"{name}_boot1", {**head, "boots": report["boots"][:1]})
        for boot in report["boots"]:
            for key, value in boot.items():
                if key in KEEP or value in (None, [], {}) or (key, json.dumps(value)) in sections:
                    continue
                sections.add((key, json.dumps(value)))
                cut = {k: boot[k] for k in KEEP if k in boot}
                cut[key] = value
                write(f"{name}_{key}", {**head, "boots": [cut]})


if __name__ == "__main__":
    main()
