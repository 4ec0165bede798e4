#!/usr/bin/env bash
# Holds every folder to the layer rules: a folder includes only the project folders below it.
# common/ includes only itself; the drivers include common/ and themselves, never the emulated
# platform; the platform includes common/; tools may include the platform. Tests and benchmarks
# may include anything.
set -euo pipefail
cd "$(dirname "$0")/../.."
declare -A allowed=(
  [common]="common"
  [board]="common board"
  [capsule]="common capsule"
  [platform]="common platform"
  [tools]="common platform tools"
)
failed=0
checked=0
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  pattern=$(tr ' ' '|' <<<"${allowed[$folder]}")
  while IFS=: read -r file line text; do
    target=$(sed -E 's/^\s*#\s*include\s*"([^"]+)".*/\1/' <<<"$text")
    # A bare file name is a neighbour in the same folder.
    [[ "$target" == */* ]] || continue
    if ! [[ "$target" =~ ^($pattern)/ ]]; then
      echo "$file:$line: $folder/ may not include \"$target\" (allowed: ${allowed[$folder]})"
      failed=1
    fi
  done < <(grep -rnE '^\s*#\s*include\s*"' --include='*.cpp' --include='*.h' "$folder" || true)
  checked=$((checked + 1))
done
[ $failed -eq 0 ] && echo "include rules hold in $checked folders"
exit $failed
