#!/usr/bin/python3
"""Holds the driver images to their size and stack budgets and prints where they stand.

Size: each image file. Stack: the largest frame of any function compiled into the image, from
the compiler's stack-usage files; a frame of a page or more would also need stack probes. The
figures also go to IMAGES_DIR/budgets.txt, which `./dxe test` prints after its run."""
import pathlib
import sys

IMAGE_BUDGET_BYTES = 64 * 1024
FRAME_BUDGET_BYTES = 1024


def frames(object_dir):
    """(bytes, function, source line) of every function in the image's stack-usage files."""
    found = []
    for usage in object_dir.glob("*.su"):
        for line in usage.read_text().splitlines():
            fields = line.split("\t")
            if len(fields) >= 2 and fields[1].isdigit():
                found.append((int(fields[1]), fields[0]))
    return sorted(found, reverse=True)


def main():
    if len(sys.argv) < 3:
        print("usage: check_budgets.py IMAGES_DIR NAME...", file=sys.stderr)
        return 2
    images = pathlib.Path(sys.argv[1])
    failed = False
    figures = []
    for name in sys.argv[2:]:
        image = images / f"{name}.efi"
        size = image.stat().st_size
        usage = frames(images / f"{name}.obj")
        if not usage:
            print(f"{name}: no stack-usage files next to the objects")
            failed = True
            continue
        largest, where = usage[0]
        figures.append(f"{name}: {size} bytes of {IMAGE_BUDGET_BYTES}; largest frame {largest} "
                       f"bytes of {FRAME_BUDGET_BYTES} ({where})")
        print(figures[-1])
        if size > IMAGE_BUDGET_BYTES:
            print(f"{name}: image over its budget")
            failed = True
        for frame, function in usage:
            if frame > FRAME_BUDGET_BYTES:
                print(f"{name}: {function} uses {frame} bytes of stack")
                failed = True
    (images / "budgets.txt").write_text("".join(line + "\n" for line in figures))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
