#!/usr/bin/env bash
# One fuzz campaign against one parser: scripts/fuzz.sh TARGET [SECONDS] (default 60).
#
# Builds the libFuzzer program fuzz_TARGET with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, starts from the corpus in the tree
# (fuzz/corpus/TARGET) and keeps the inputs it finds interesting in build-fuzz/corpus/TARGET (the
# tree is never written). A finding (crash, sanitizer report, violated property, hang) is saved
# in build-fuzz/findings/TARGET/ and the script fails. TARGET is a name of fuzz/targets/*.cpp.
# FUZZ_JOBS=N fuzzes with N processes side by side (libFuzzer's -fork; default 1).
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:-}"
seconds="${2:-60}"
targets=$(cd fuzz/targets && ls *.cpp | sed 's/\.cpp$//' | tr '\n' ' ')
if [ -z "$target" ] || [ ! -f "fuzz/targets/$target.cpp" ]; then
  echo "usage: $0 TARGET [SECONDS]   targets: $targets" >&2
  exit 2
fi
case "$seconds" in ''|*[!0-9]*) echo "SECONDS must be a number" >&2; exit 2 ;; esac
if ! command -v clang++ >/dev/null; then
  echo "clang++ is needed: apt-get install clang (libFuzzer comes with it; on some releases" \
       "also apt-get install libfuzzer-<version>-dev)" >&2
  exit 2
fi

dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSKERRO_SANITIZE=address -DSKERRO_FUZZ=ON >/dev/null
cmake --build "$dir" -j 4 --target "fuzz_$target"

work="$dir/corpus/$target"
findings="$dir/findings/$target"
mkdir -p "$work" "$findings"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
parallel=()
if [ "${FUZZ_JOBS:-1}" -gt 1 ]; then
  parallel=(-fork="$FUZZ_JOBS")
fi
status=0
"$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "${parallel[@]}" \
  -print_final_stats=1 -artifact_prefix="$findings/" "$work" "fuzz/corpus/$target" || status=$?
if [ "$status" -ne 0 ]; then
  echo >&2
  echo "FINDING in $target: see $findings/. Minimise it with" >&2
  echo "  $dir/fuzz/fuzz_$target -minimize_crash=1 -runs=100000 -exact_artifact_path=<small> <finding>" >&2
  echo "replay it with build/fuzz/fuzz_replay_$target <file>; once fixed, keep it as" >&2
  echo "fuzz/corpus/$target/repro-<what-it-shows>." >&2
  exit "$status"
fi
echo "$target: ${seconds}s without a finding"
