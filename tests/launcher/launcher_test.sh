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
    for jobs in 0 x -3 2x; do
      expect_status 2 "$dxe" test -j "$jobs"
      grep -q "job count of 1 or more, not '$jobs'" "$work/out" || fail "-j $jobs not refused"
    done
    expect_status 2 "$dxe" test -j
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
  test_jobs_and_verdicts)
    # Stand-ins on the PATH, each logging its arguments: cmake builds nothing (or fails with
    # STUB_BUILD_FAILS), ctest runs a small real project of one passing and two failing tests in place
    # of the host tree's. -R keeps the launcher from touching the real tree's budget file.
    mkdir -p "$work/fixture" "$work/bin"
    cat >"$work/fixture/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(fixture NONE)
enable_testing()
add_test(NAME passes COMMAND true)
add_test(NAME breaks COMMAND false)
add_test(NAME hangs COMMAND sleep 60)
set_tests_properties(hangs PROPERTIES TIMEOUT 1)
CMAKE
    cmake -S "$work/fixture" -B "$work/fixture/build" >/dev/null
    export REAL_CTEST FIXTURE_BUILD=$work/fixture/build STUB_LOG=$work/calls
    REAL_CTEST=$(command -v ctest)
    cat >"$work/bin/cmake" <<'SH'
#!/usr/bin/env bash
echo "cmake $*" >>"$STUB_LOG"
[ "$1" = --build ] && [ -n "${STUB_BUILD_FAILS:-}" ] && exit 1
exit 0
SH
    cat >"$work/bin/ctest" <<'SH'
#!/usr/bin/env bash
echo "ctest $*" >>"$STUB_LOG"
args=()
while [ $# -gt 0 ]; do
  [ "$1" = --preset ] && { shift 2; continue; }
  args+=("$1")
  shift
done
exec "$REAL_CTEST" --test-dir "$FIXTURE_BUILD" "${args[@]}"
SH
    chmod +x "$work/bin/cmake" "$work/bin/ctest"
    stubbed() { PATH=$work/bin:$PATH "$@"; }

    expect_status 1 stubbed "$dxe" test --tree host -R . -j 3
    [ "$(head -n 1 "$work/out")" = "===== host tree: build and tests =====" ] ||
      fail "the tree's output does not start with its heading: $(head -n 1 "$work/out")"
    printf '%s\n' "host: 1 passed, 2 failed" "  failed: breaks (Failed)" \
      "  failed: hangs (Timeout)" "1 passed, 2 failed" >"$work/want"
    tail -n 4 "$work/out" | diff "$work/want" - || fail "the closing lines are not the verdicts"
    for call in "^ctest --preset host -j 3 " "^cmake --build .* -j 3$"; do
      grep -q -- "$call" "$work/calls" || fail "no call like '$call' in: $(cat "$work/calls")"
    done

    # Without -j, every processor the launcher may use: one under taskset -c 0.
    : >"$work/calls"
    expect_status 1 stubbed taskset -c 0 "$dxe" test --tree host -R .
    grep -q -- "^ctest --preset host -j 1 " "$work/calls" || fail "ran $(cat "$work/calls")"

    STUB_BUILD_FAILS=1 expect_status 1 stubbed "$dxe" test --tree host -R .
    printf '%s\n' "host: 0 passed, 1 failed" "  failed: (the host build)" "0 passed, 1 failed" \
      >"$work/want"
    tail -n 3 "$work/out" | diff "$work/want" - || fail "a failed build is not named"
    ;;
  *)
    echo "usage: launcher_test.sh CHECK" >&2
    exit 2
    ;;
esac
