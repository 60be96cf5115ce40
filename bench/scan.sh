#!/usr/bin/env bash
# Scan benchmark: a full and an incremental file-system scan through the host program skerro,
# measured side by side with the walkers and archivers that do the same walk. One command
# installs what is missing (scripts/setup.sh), builds the programs (skerro, skerro-admin,
# bench_walk; limitwalk.c) and the trees (bench/mktree.py), and runs bench/scan.py on them: per
# tree, in a private agent home, skerro-admin defines a subclient over the tree; full scans
# (skerro -f 1, and the same scan keeping its image in the SQLite change store) run interleaved
# with the walker's counting walk, the probe, fdfind printing paths, bfs, find -printf and GNU
# tar --listed-incremental to /dev/null; then skerro-admin backup-phase --level 1 and mktree.py
# --mutate 1; then incremental scans (skerro -f 2 with the full job's reference time, as the job
# manager gives it; and the same through the SQLite change store, whose collect files must hold
# the flat incremental's lines) interleaved with tar's incremental. The pairs full-sqlite / full
# and incremental-sqlite / incremental have the target 2. Every run is
# checked (exit code, "scan phase finished", the collect files' item lines against find's count
# of the tree or of the entries changed since the reference time, the deleted items against the
# mutation's), so a failing scan is never timed as fast. As root, cold-cache rounds (caches dropped
# before each run) time the full scan against the probe. Prints wall time, CPU and peak memory,
# the per-round paired ratios and the targets marked met or missed, and a summary table, each
# headed by the machine line.
#
#   bench/scan.sh
#
# Environment:
#   FILES (1000000)           tree sizes, one or more ("100000 3000000" also prints how the
#                             scans' peak memory grows with the tree); as in bench/run.sh, wide =
#                             4 folders of FILES/10 files, deep = a chain of 250 folders of
#                             FILES/2500 files
#   SHAPES ("uniform wide deep")
#   ROUNDS (5)                timed rounds after a warm-up round
#   THREADS (the cores)       threads of the scan (folder-level multithreading), the walker, the
#                             probe and fdfind
#   TREES_DIR                 keep the trees there (built when missing) instead of a temporary
#                             folder removed at the end. Each run mutates them (1 % of the files).
#   BUILD_DIR (build: made for Release when missing; an existing one keeps its build
#                             type), JOBS (3 parallel compile jobs)
#   BASELINE_BUILD            a build folder of another version (e.g. the one before a change,
#                             built with the same build type): its skerro and skerro-admin run in
#                             the same rounds as a paired baseline (the flat scans and those
#                             through the SQLite change store); nothing is built there
#   EMPTY (0)                 1: trees of empty files (same names), e.g. 10,000,000 files on a
#                             memory file system for the peak memory (TREES_DIR on a tmpfs)
#   COLD (3)                  cold-cache rounds per tree (root only; 0 skips them)
# Exit status 0, or 1 when a scan, the backup-phase stand-in, the mutation, the walker or the
# probe failed or miscounted; 2 for bad settings. A peer (bfs, fdfind, find, tar) that is missing,
# fails or miscounts is marked and left out of its pairs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
repo=$(dirname "$here")
sizes=${FILES:-1000000}
shapes=${SHAPES:-uniform wide deep}
rounds=${ROUNDS:-5}
threads=${THREADS:-$(nproc)}
build=${BUILD_DIR:-$repo/build}
for n in $sizes; do
    case $n in ''|*[!0-9]*) echo "FILES must be whole numbers" >&2; exit 2 ;; esac
done
for v in "$rounds" "$threads"; do
    case $v in ''|*[!0-9]*|0) echo "ROUNDS and THREADS must be whole numbers from 1" >&2; exit 2 ;; esac
done
for shape in $shapes; do
    case $shape in uniform|wide|deep) ;; *) echo "SHAPES takes uniform, wide and deep, not $shape" >&2; exit 2 ;; esac
done

bash "$repo/scripts/setup.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-scan.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
trees=${TREES_DIR:-$work/trees}
mkdir -p "$trees"

bench_build "$build" Release "${JOBS:-3}" skerro skerro-admin bench_walk
baseline=()
if [ -n "${BASELINE_BUILD:-}" ]; then
    for prog in skerro skerro-admin; do
        if [ ! -x "$BASELINE_BUILD/Host/$prog" ]; then
            echo "BASELINE_BUILD has no Host/$prog: build it there first" >&2
            exit 2
        fi
    done
    baseline=(--baseline-skerro "$BASELINE_BUILD/Host/skerro" --baseline-admin "$BASELINE_BUILD/Host/skerro-admin")
fi
cold=${COLD:-3}
case $cold in ''|*[!0-9]*) echo "COLD must be a whole number" >&2; exit 2 ;; esac
gcc -O2 -pthread -o "$work/limitwalk" "$here/limitwalk.c"

specs=()
for n in $sizes; do
    for shape in $shapes; do
        dir=$(bench_tree "$trees" "$shape" "$n") || exit 2
        specs+=("$shape:$n=$dir")
    done
done
python3 "$here/scan.py" --skerro "$build/Host/skerro" --admin "$build/Host/skerro-admin" \
    --bench-walk "$build/bench/bench_walk" --limitwalk "$work/limitwalk" --mktree "$here/mktree.py" \
    --work "$work" --rounds "$rounds" --threads "$threads" --cold-rounds "$cold" "${baseline[@]}" "${specs[@]}"
