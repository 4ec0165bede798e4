#!/bin/sh
# A long fuzzing run of one fuzzer: libFuzzer's fork mode with N workers, on an optimized
# sanitizer tree (build/fuzz-o2, configured below when missing), new inputs into the fuzzer's
# corpus; findings land in out/fuzz/<name>/, never at the top of the tree.
#   tests/fuzz/long_run.sh <name> <workers> <seconds> [more libFuzzer flags]
# Afterwards, shrink the corpus back: tests/fuzz/long_run.sh --merge <name>.
# Why these settings:
# - -O2: at -O0 the JSON library and the emulated firmware run several times slower under the
#   sanitizers; the checks and the coverage hooks are the same.
# - -entropic_feature_frequency_threshold=8: libFuzzer keeps every feature seen fewer times than
#   this in a list it searches on each run; with the tens of thousands of features of the platform
#   fuzzers, the default (255) makes that search most of the run time.
# - malloc_context_size=2: the JSON code allocates at a high rate, and the sanitizer recorded 30
#   frames of stack on every allocation; a finding is replayed with the defaults for full stacks.
set -eu
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=2}
root=$(cd "$(dirname "$0")/../.." && pwd)
tree=$root/build/fuzz-o2
if [ ! -f "$tree/build.ninja" ]; then
  cmake --preset sanitize -S "$root" -B "$tree" -DCMAKE_CXX_FLAGS_DEBUG="-g -O2" \
        -DCMAKE_C_FLAGS_DEBUG="-g -O2"
fi

if [ "$1" = "--merge" ]; then
  name=$2
  cmake --build "$tree" -j 6 --target "${name}_fuzz"
  corpus=$root/tests/fuzz/corpus/$name
  fresh=$(mktemp -d)
  "$tree/tests/fuzz/${name}_fuzz" -merge=1 -rss_limit_mb=2048 "$fresh" "$corpus"
  rm -f "$corpus"/*
  cp "$fresh"/* "$corpus"/
  rm -rf "$fresh"
  exit 0
fi

name=$1
workers=$2
seconds=$3
shift 3
cmake --build "$tree" -j 6 --target "${name}_fuzz"
out=$root/out/fuzz/$name
mkdir -p "$out"
dict=
if [ -f "$root/tests/fuzz/$name.dict" ]; then
  dict=-dict=$root/tests/fuzz/$name.dict
fi
cd "$out"
exec "$tree/tests/fuzz/${name}_fuzz" -fork="$workers" -max_total_time="$seconds" \
     -rss_limit_mb=2048 -timeout=25 -entropic_feature_frequency_threshold=8 \
     -artifact_prefix="$out/" $dict "$@" "$root/tests/fuzz/corpus/$name"
