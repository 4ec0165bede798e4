#!/usr/bin/env bash
# One check of the ./dxe launcher, named by the argument; exits non-zero with a message on a fault.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dxe=$root/dxe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

expect_status() { # STATUS COMMAND...: runs it, output into $work/out, and checks its exit status
  local want=$1 got=0
  shift
  "$@" >"$work/out" 2>&1 || got=$?
  [ "$got" -eq "$want" ] || { cat "$work/out" >&2; fail "'$*' exited $got, not $want"; }
}

case "${1:-}" in
  paths_are_the_callers)
    # A scenario and an export folder named relative to another folder are that folder's.
    mkdir "$work/caller"
    cp "$root/docs/scenarios/old-firmware.json" "$work/caller/board.json"
    (cd "$work/caller" && expect_status 0 "$dxe" boot board.json --export out --boots 1)
    for file in smbios.bin variables.json report.json; do
      [ -s "$work/caller/out/$file" ] || fail "no $file in the caller's export folder"
    done
    [ ! -e "$root/out" ] || fail "the export went into the repository"
    # And from a folder inside the repository, as a user in docs/ would.
    (cd "$root/docs" && expect_status 0 ../dxe boot scenarios/old-firmware.json --json)
    python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$work/out" ||
      fail "--json from docs/ printed no JSON report"
    ;;
  help_for_every_command)
    for command in boot diff import test build firmware-image bench format setup; do
      expect_status 0 "$dxe" "$command" --help
      grep -q "^usage: ./dxe $command" "$work/out" || fail "no usage line for $command --help"
    done
    expect_status 0 "$dxe" --help
    grep -q "^usage: ./dxe COMMAND" "$work/out" || fail "no usage line for --help"
    ;;
  bad_commands_and_arguments)
    expect_status 2 "$dxe"
    grep -q "^usage: ./dxe COMMAND" "$work/out" || fail "no usage without a command"
    expect_status 2 "$dxe" frobnicate
    grep -q "unknown command 'frobnicate'" "$work/out" || fail "unknown command not named"
    expect_status 2 "$dxe" boot --bogus
    grep -q "unknown option '--bogus'" "$work/out" || fail "bad boot option not named"
    expect_status 2 "$dxe" boot a.json b.json
    expect_status 2 "$dxe" boot --boots
    for command in build firmware-image format setup; do
      expect_status 2 "$dxe" "$command" extra
      grep -q "unexpected argument 'extra'" "$work/out" || fail "$command: argument not named"
    done
    expect_status 2 "$dxe" test --tree moon
    expect_status 2 "$dxe" test -L
    expect_status 2 "$dxe" bench --fast
    expect_status 2 "$dxe" diff only-one
    expect_status 2 "$dxe" bench --benchmark_min_time=soon
    expect_status 2 "$dxe" import --frobnicate
    expect_status 2 "$dxe" firmware-image --out
    ;;
  test_list_names_and_labels)
    expect_status 0 "$dxe" test --list
    grep -Eq '^host  driver_images_keep_their_budgets  \[image\]$' "$work/out" ||
      fail "the budget test is not listed with its label"
    grep -Eq '^host  launcher_test_list_names_and_labels  \[launcher\]$' "$work/out" ||
      fail "this test is not listed with its label"
    ! grep -q "tests passed" "$work/out" || fail "--list ran tests"
    ;;
  *)
    echo "usage: launcher_test.sh CHECK" >&2
    exit 2
    ;;
esac
