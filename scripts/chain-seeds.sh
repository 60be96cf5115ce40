#!/usr/bin/env bash
# Runs the model check of the incremental chain (tests/acceptance/ChainModelTest.cpp) over many
# seeds on both roads, with and without the change time (unixCtime), in parallel shards, and
# counts what it found by check and cause.
#
#     bash scripts/chain-seeds.sh [SEEDS] [BUILD_FOLDER]
#
# SEEDS as SKERRO_CHAIN_SEEDS takes it: "200" (seeds 1 to 200), "1-50" or "3,9,17"; default 200.
# BUILD_FOLDER defaults to "build" (its test_acceptance must be built). SKERRO_JOBS sets the
# number of shards run at once (default 4); SKERRO_CHAIN_ITEMS=5000 makes larger first trees (up to
# 400 items by default); SKERRO_CHAIN_CTIME=on or off runs only the subclients with or without the
# change time (both by default; the findings name the latter "FlatNoCtime", "SQLiteNoCtime");
# SKERRO_CHAIN_LINKS=on or off runs only the subclients that follow links or those that do not
# (both by default; the findings name the former "FlatLinks", "SQLiteLinks" for root's jobs, odd
# seeds, and "FlatUserLinks", "SQLiteUserLinks" for a user's, even seeds). Each shard's output, with
# the reproduction of every failing step, stays in BUILD_FOLDER/chain-seeds/. Exit status 1 when a
# chain failed.
set -euo pipefail
cd "$(dirname "$0")/.."
seeds="${1:-200}"
build="${2:-build}"
jobs="${SKERRO_JOBS:-4}"
case "$jobs" in
  ''|*[!0-9]*|0) echo "SKERRO_JOBS must be a positive whole number, not [$jobs]" >&2; exit 2 ;;
esac
program="$build/tests/test_acceptance"
if [ ! -x "$program" ]; then
  echo "no $program: build it first (cmake --build $build --target test_acceptance)" >&2
  exit 2
fi
logs="$build/chain-seeds"
rm -rf "$logs"
mkdir -p "$logs"
pids=()
for ((shard = 0; shard < jobs; shard++)); do
  SKERRO_CHAIN_SEEDS="$seeds" GTEST_TOTAL_SHARDS="$jobs" GTEST_SHARD_INDEX="$shard" \
    "$program" --gtest_filter='ChainModel/*' > "$logs/shard-$shard.log" 2>&1 &
  pids+=("$!")
done
for pid in "${pids[@]}"; do
  wait "$pid" || true
done
# Each chain ends in one "[       OK ]" or "[  FAILED  ]" line with its time in parentheses.
passed=$(cat "$logs"/shard-*.log | grep -c '^\[       OK \] ChainModel/' || true)
failed=$(cat "$logs"/shard-*.log | grep '^\[  FAILED  \] ChainModel/.*([0-9]* ms)$' || true)
echo "chains passed: $passed"
echo "chains failed: $(printf '%s' "$failed" | grep -c . || true)"
printf '%s\n' "$failed" | sed -n 's|.*RandomChangesRestoreExactly/\([A-Za-z]*_[0-9]*\).*|  \1|p'
findings=$(cat "$logs"/shard-*.log | sed -n 's/^\[ chain miss \] \([A-Za-z]*\) seed [0-9]*: /\1: /p')
moved=$(printf '%s\n' "$findings" | grep -c -E ': not collected: (folders swapped|folder rotated|folder moved onto|file moved onto)' || true)
echo "findings: $(printf '%s' "$findings" | grep -c . || true), of which items moved with their old times onto a path the last scan held and not collected: $moved"
echo "findings by road, check and cause:"
printf '%s\n' "$findings" | { grep . || true; } | sort | uniq -c | sort -rn
echo "output of every chain: $logs/"
[ -z "$failed" ]
