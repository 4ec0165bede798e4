#!/usr/bin/env bash
# The whole ./dxe test on two busy cores: each run is a fresh clone of this checkout's HEAD,
# tested under taskset -c 0,1 with two busy processes on the same two cores, three runs in a row.
# Prints each run's verdict lines and time, and last a sentence with the times for the README.
# usage: tests/busy_two_cores.sh [RUNS]   (default 3; CORES=2,3 picks other cores)
# The logs stay in the folder it names; exit status 0 when every run passed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
cores=${CORES:-0,1}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "usage: tests/busy_two_cores.sh [RUNS]" >&2; exit 2; }
command -v taskset >/dev/null || { echo "busy_two_cores: taskset is missing (util-linux)" >&2; exit 1; }
work=$(mktemp -d /tmp/busy-two-cores.XXXXXX)
echo "busy_two_cores: $runs runs of ./dxe test on cores $cores beside two busy processes," \
  "logs in $work"

busy=()
stop_busy() {
  [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null
  busy=()
}
trap stop_busy EXIT
for _ in 1 2; do
  taskset -c "$cores" sh -c 'while :; do :; done' &
  busy+=($!)
done

minutes=() failed=0
for run in $(seq "$runs"); do
  clone=$work/clone-$run
  git clone --quiet --no-hardlinks "$root" "$clone" || exit 1
  start=$(date +%s)
  status=0
  taskset -c "$cores" "$clone/dxe" test >"$work/run-$run.log" 2>&1 || status=$?
  seconds=$(($(date +%s) - start))
  minutes+=("$(( (seconds + 30) / 60 ))")
  echo "----- run $run: exit status $status, $((seconds / 60)) min $((seconds % 60)) s -----"
  # The verdicts: from the blank line before the first tree's verdict to the end.
  sed -n '/^host: [0-9]* passed/,$p' "$work/run-$run.log"
  [ $status -eq 0 ] || failed=$((failed + 1))
  # The build trees are most of a clone's size; the log says what happened.
  rm -rf "$clone"
done
stop_busy

echo "----- $((runs - failed)) of $runs runs passed -----"
echo "README: - Measured: $(IFS=/; echo "${minutes[*]}") minutes with two busy processes" \
  "beside it ($runs run$([ "$runs" -eq 1 ] || echo s) of tests/busy_two_cores.sh," \
  "$(date +%Y-%m-%d), $(git -C "$root" rev-parse --short HEAD))."
[ $failed -eq 0 ]
