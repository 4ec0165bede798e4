#!/usr/bin/env bash
# Fails when a source differs from the root .clang-format; `./dxe format` rewrites them.
set -euo pipefail
cd "$(dirname "$0")/../.."
mapfile -t files < <(tests/lint/sources.sh)
[ ${#files[@]} -eq 0 ] && exit 0
if ! clang-format --dry-run -Werror "${files[@]}"; then
  echo "sources are not formatted; run ./dxe format" >&2
  exit 1
fi
echo "${#files[@]} sources formatted"
