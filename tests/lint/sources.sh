#!/usr/bin/env bash
# Prints the project's C++ sources, one per line, relative to the repository root: what git
# tracks, or every source below the code folders where git is absent.
set -euo pipefail
cd "$(dirname "$0")/../.."
if command -v git >/dev/null && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h'
else
  find common board capsule platform tools tests benchmarks \( -name '*.cpp' -o -name '*.h' \) \
    -print 2>/dev/null | sort
fi
