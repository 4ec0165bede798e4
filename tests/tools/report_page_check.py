#!/usr/bin/env python3
"""Renders the HTML report of the reference board, of a two-boot scenario and of the capsule files
example in headless Chromium and checks the rendered page: every view is there, the page script
ran without an error, and a screenshot is drawn; and the page of a thousand boots, folded, small. Usage: report_page_check.py DXE_BOOT OUT_DIR SCENARIO"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
BROWSER = shutil.which("chromium") or shutil.which("chromium-browser")
if BROWSER is None:
    print("SKIP: chromium is not installed (apt-get install chromium)")
    sys.exit(SKIP)

SECTIONS = ["boots", "timeline", "smbios", "variables", "events", "health", "telemetry"]


def chromium(profile, *args):
    command = [BROWSER, "--headless", "--disable-gpu", "--no-sandbox", "--hide-scrollbars",
               f"--user-data-dir={profile}", *args]
    return subprocess.run(command, capture_output=True, text=True, timeout=120)


def check(tool, out_dir, scenario, expected_boots, expected_texts, extra_sections=()):
    name = os.path.splitext(os.path.basename(scenario))[0] if scenario else "reference"
    page = os.path.join(out_dir, name + ".html")
    subprocess.run([tool, "--html", page] + ([scenario] if scenario else []), check=True,
                   stdout=subprocess.DEVNULL)
    problems = []
    with tempfile.TemporaryDirectory() as profile:
        dom = chromium(profile, "--dump-dom", "file://" + os.path.abspath(page)).stdout
        shot = os.path.join(out_dir, name + ".png")
        chromium(profile, "--window-size=1280,1800", f"--screenshot={shot}",
                 "file://" + os.path.abspath(page))
    if 'data-script="ok"' not in dom:
        marker = re.search(r'data-script="([^"]*)"', dom)
        status = re.search(r'id="script-status">([^<]*)<', dom)
        problems.append("the page script did not finish: data-script=%s, %s" %
                        (marker.group(1) if marker else "missing",
                         status.group(1) if status else "no status"))
    for section in SECTIONS + list(extra_sections):
        if f'data-section="{section}"' not in dom:
            problems.append(f"no {section} view")
    boots = len(re.findall(r'<h2 id="boot-\d+"', dom))
    if boots != expected_boots:
        problems.append(f"{boots} boots drawn, {expected_boots} expected")
    for text in expected_texts:
        if text not in dom:
            problems.append(f"missing text: {text}")
    if not os.path.exists(shot) or os.path.getsize(shot) < 10000:
        problems.append("no screenshot drawn")
    for problem in problems:
        print(f"{name}: {problem}")
    return len(problems)


def check_sweep(tool, out_dir, boots=1000, limit=3 * 1024 * 1024):
    """A thousand boots of the reference board: the boots alike fold, the page stays small and
    renders; its size and render time are printed, the size held to the limit."""
    page = os.path.join(out_dir, "sweep.html")
    subprocess.run([tool, "--boots", str(boots), "--html", page], check=True,
                   stdout=subprocess.DEVNULL)
    problems = []
    size = os.path.getsize(page)
    with tempfile.TemporaryDirectory() as profile:
        started = time.monotonic()
        dom = chromium(profile, "--dump-dom", "file://" + os.path.abspath(page)).stdout
        seconds = time.monotonic() - started
    print(f"sweep: {boots} boots, page {size} bytes, rendered in {seconds:.1f} s")
    if size > limit:
        problems.append(f"the page of {boots} boots is {size} bytes, over {limit}")
    if 'data-script="ok"' not in dom:
        problems.append("the page script did not finish")
    folded = sum(int(n) for n in re.findall(r'data-folded="(\d+)"', dom))
    drawn = len(re.findall(r'<h2 id="boot-\d+"', dom))
    if drawn + folded != boots:
        problems.append(f"{drawn} boots drawn and {folded} folded, {boots} expected in all")
    if len(re.findall(r'<nav>.*?</nav>', dom, re.S)[0].split("<a ")) > 25:
        problems.append("the navigation links every boot")
    for problem in problems:
        print(f"sweep: {problem}")
    return len(problems)


def main():
    tool, out_dir, scenario = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(out_dir, exist_ok=True)
    # The reference board's second boot delivers the EC update from its capsule file.
    failures = check(tool, out_dir, None, 3,
                     ["CX-7 Client Board", "PublishPlatformFvi", "0x7F", "still armed", "HwErrRec0001",
                      "link up 1000 Mb/s",
                      "TPM 2.0 (IBM); banks sha1, sha256; protocols EFI_TCG2_PROTOCOL",
                      "Capsule from file EcUpdate.cap",
                      "its capsule was delivered", 'class="meter"', "Capsule0000", "cold reset"],
                     ["tpm", "capsule-road", "sensor-hub"])
    failures += check(tool, out_dir, scenario, 2,
                      ["power loss at 102.92", "BoardInitDxe entry point (cut short)",
                       "Changed since boot 1", "only in B: smbios[0x0002]"])
    # The capsule files example: a file deleted, one kept read-only, a flash image handed off.
    failures += check(tool, out_dir, os.path.join(os.path.dirname(scenario), "capsule-files.json"),
                      1, ["Broken.cap", "read-only", "handed off through FlashUpdateImageName",
                          "warm reset"], ["capsule-road"])
    failures += check_sweep(tool, out_dir)
    print("page check:", "ok" if failures == 0 else f"{failures} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
