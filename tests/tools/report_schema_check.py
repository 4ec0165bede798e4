#!/usr/bin/env python3
"""Validates the reports of the reference board and of a two-boot scenario against
docs/report.schema.json, and checks that the schema refuses a report without its format version.
Usage: report_schema_check.py DXE_BOOT SCHEMA SCENARIO..."""
import copy
import json
import subprocess
import sys

SKIP = 77

try:
    import jsonschema
except ImportError:
    print("SKIP: python3-jsonschema is not installed (apt-get install python3-jsonschema)")
    sys.exit(SKIP)


def report(tool, scenario):
    args = [tool, "--json"] + ([scenario] if scenario else [])
    return json.loads(subprocess.run(args, check=True, capture_output=True, text=True).stdout)


def main():
    tool, schema_path, scenarios = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(schema_path) as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    failures = 0
    for scenario in [None] + scenarios:
        document = report(tool, scenario)
        for error in validator.iter_errors(document):
            failures += 1
            where = "/".join(str(p) for p in error.absolute_path)
            print(f"{scenario or 'reference board'}: {where}: {error.message}")
        if document.get("format-version") != 2 or next(iter(document)) != "format-version":
            failures += 1
            print(f"{scenario or 'reference board'}: format-version 2 is not the first key")
    # The schema must bite: a report that lost its version or a boot's SMBIOS list is refused.
    broken = copy.deepcopy(document)
    del broken["format-version"]
    broken_boot = copy.deepcopy(document)
    del broken_boot["boots"][0]["smbios"]
    for name, bad in (("no format-version", broken), ("a boot without smbios", broken_boot)):
        if validator.is_valid(bad):
            failures += 1
            print(f"the schema accepts a report with {name}")
    print("schema check:", "ok" if failures == 0 else f"{failures} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
