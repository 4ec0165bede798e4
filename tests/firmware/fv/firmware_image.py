#!/usr/bin/env python3
"""Packages the drivers as FFS files and adds them to the DXE volume of a copy of stock OVMF, so
that the firmware's own dispatcher loads them. With --stand-ins it also writes a second image
that carries the test drivers standing in for the platform parts stock firmware lacks."""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ffs  # noqa: E402
import volume  # noqa: E402

STOCK_IMAGE = "/usr/share/OVMF/OVMF_CODE_4M.fd"

VARIABLE_ARCH = "1E5668E2-8481-11D4-BCF1-0080C73C8881"
VARIABLE_WRITE_ARCH = "6441F818-6362-4E44-B570-7DBA31DD2453"
RESET_ARCH = "27CFAC88-46CC-11D4-9A38-0090273FC14D"
SMBIOS = "03583FF6-CB36-4940-947E-B9B39F4AFAF7"
PCD = "11B34006-D85B-4D0A-A290-D5A571310EF7"
RSC_HANDLER = "86212936-0E76-41C8-A03A-2AF2FC1C39E2"
ACPI_TABLE = "FFE06BDD-6107-46A6-7BB2-5A9C7EC5275C"
RUNTIME_ARCH = "B7DFB4E1-052F-449F-87BE-9818FC91B733"

BOARD_FILE = "EA744440-520D-4E52-ADD3-3C703A3F7012"
CAPSULE_FILE = "35BA30DD-8DCB-4046-8C24-DFF9E1C10DD1"

# (image, file name, dependency expression): what a product image carries.
PRODUCT = [
    ("BoardInitDxe", BOARD_FILE,
     ffs.depex([VARIABLE_ARCH, VARIABLE_WRITE_ARCH, SMBIOS, PCD, RSC_HANDLER])),
    ("DiskCapsuleDxe", CAPSULE_FILE, ffs.depex([VARIABLE_ARCH, VARIABLE_WRITE_ARCH, RESET_ARCH])),
]

SETUP_FILE = "EC6AD071-BB36-4AC0-918C-9EE75F77F6E5"
PCD_OVERRIDE_FILE = "E1AEB678-330D-4870-88C3-A6BC59D3853B"
HOBS_FILE = "695AA94F-023E-4C85-9E32-A715692392FD"
CONNECTED_FILE = "44DED441-3842-4EF2-A291-93CA6102A9D1"
FPDT_FILE = "B1E0CD53-7C1F-4C35-8A0D-2A4C86E5F9A7"
HW_ERR_REC_FILE = "5AF56C77-98D4-4633-A312-286DD19BE301"
ADAPTERS_FILE = "8F483153-D64E-4ACA-99C6-FB55804B0EB4"

# The test drivers: a chain of BEFORE expressions runs the setup defaults, the PCD override and
# the HOB records, in that order, right before the board driver; the drivers-connected stand-in
# only arms an event, so TRUE places it early. The record store wraps the variable services
# once they exist and needs the runtime core to relocate it; the adapters need nothing.
STAND_INS = [
    ("PlatformSetupDxe", SETUP_FILE, ffs.depex(before=PCD_OVERRIDE_FILE)),
    ("PcdOverrideDxe", PCD_OVERRIDE_FILE, ffs.depex(before=HOBS_FILE)),
    ("PlatformHobsDxe", HOBS_FILE, ffs.depex(before=BOARD_FILE)),
    ("DriversConnectedDxe", CONNECTED_FILE, ffs.depex([VARIABLE_ARCH])),
    ("PlatformFpdtDxe", FPDT_FILE, ffs.depex([ACPI_TABLE])),
    ("HwErrRecRuntimeDxe", HW_ERR_REC_FILE,
     ffs.depex([RUNTIME_ARCH, VARIABLE_ARCH, VARIABLE_WRITE_ARCH])),
    ("TelemetryAdaptersDxe", ADAPTERS_FILE, ffs.depex()),
]


def driver_files(images, manifest):
    files = []
    for name, guid, dependencies in manifest:
        path = os.path.join(images, name + ".efi")
        with open(path, "rb") as handle:
            files.append((name, ffs.driver_file(guid, handle.read(), dependencies, name)))
    return files


def image_with(stock, files):
    """A copy of the stock image, same size, with the files added to its DXE volume."""
    outer = volume.Volume(stock)
    compressed = volume.CompressedVolumes(outer)
    inner, start = compressed.dxe_volume()
    inner.add_files(files)
    compressed.store(inner, start)
    rebuilt = compressed.rebuild()
    image = bytes(rebuilt.data) + stock[len(rebuilt.data):]
    if len(image) != len(stock):
        raise ffs.FormatError("the image changed size")
    return image


def write(path, data):
    with open(path + ".tmp", "wb") as handle:
        handle.write(data)
    os.replace(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--images", required=True, help="folder with the .efi images")
    parser.add_argument("--out", required=True, help="folder for the FFS files and the images")
    parser.add_argument("--stock", default=STOCK_IMAGE, help="the firmware image to copy")
    parser.add_argument("--stand-ins", action="store_true",
                        help="also write OVMF_CODE_4M.stand-ins.fd with the test drivers")
    args = parser.parse_args()
    try:
        with open(args.stock, "rb") as handle:
            stock = handle.read()
        product = driver_files(args.images, PRODUCT)
        os.makedirs(args.out, exist_ok=True)
        for name, raw in product:
            write(os.path.join(args.out, name + ".ffs"), raw)
        base = os.path.splitext(os.path.basename(args.stock))[0]
        write(os.path.join(args.out, base + ".fd"), image_with(stock, [raw for _, raw in product]))
        if args.stand_ins:
            tests = product + driver_files(args.images, STAND_INS)
            write(os.path.join(args.out, base + ".stand-ins.fd"),
                  image_with(stock, [raw for _, raw in tests]))
    except (OSError, ffs.FormatError) as error:
        print(f"firmware-image: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
