#!/usr/bin/env bash
# Runs clang-tidy (the root .clang-tidy) over the host tree's compile database, in parallel over
# files: the driver sources and the emulated platform and tools. Target-only sources (inline
# assembly, compiler helpers) are not in the host database and are left out.
# usage: run_clang_tidy.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?usage: run_clang_tidy.sh BUILD_DIR}
if ! command -v run-clang-tidy >/dev/null; then
  echo "run-clang-tidy not found (Debian package clang-tidy)" >&2
  exit 1
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if run-clang-tidy -quiet -p "$build" -j "$(nproc)" "^$root/(common|board|capsule|platform|tools)/" \
  >"$log" 2>&1; then
  echo "clang-tidy: no findings in $(grep -c '^clang-tidy' "$log" || true) files"
else
  # Only the findings and their context, without the per-file command lines.
  grep -v -E '^(clang-tidy|[0-9]+ warnings? (and [0-9]+ errors? )?generated|Suppressed|Use -header-filter|Running clang-tidy)' "$log" | sed 's/\x1b\[[0-9;]*m//g'
  exit 1
fi
