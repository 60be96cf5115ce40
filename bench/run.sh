#!/usr/bin/env bash
# Walker benchmark. Builds bench_walk (Release) and the probe (limitwalk.c: getdents64 + fstatat,
# folders opened relative to their parent), builds trees of several shapes with mktree.py, and
# runs bench/run.py on them: every tool and thread count once as a warm-up and then ROUNDS times
# in a random order per round; min / median / max wall time, user and system CPU, peak memory;
# every tool's entry count checked against find -printf '%p\0'; per-round paired ratios of the
# fair pairs (counting walk vs the probe at the same thread count, collect-writing walk vs
# fdfind -jN printing paths, 1-thread collect vs bfs, the 1/2/4/8 thread sweep) and the targets
# marked met or missed. Cold-cache rounds (counting walk vs probe) drop the page cache, which
# needs root; otherwise they are skipped and the output says so.
#
#   bench/run.sh [TREE_FOLDER]      a folder given is measured as it is (shape "given")
#
# Environment:
#   FILES (1000000)            size of the uniform tree; the others follow from it: wide = 4
#                              folders of FILES/10 files, deep = a chain of 250 folders of
#                              FILES/2500 files each, odd = FILES/10 files with odd entries
#   SHAPES ("uniform wide deep odd")
#   ROUNDS (5), THREADS ("1 2 4 8", capped at the cores), COLD (3 cold rounds; 0 skips them)
#   TREES_DIR                  keep the trees there (built when missing) instead of a
#                              temporary folder removed at the end
#   BUILD_DIR (build-bench: made for Release; an existing one keeps its build type),
#   JOBS (4 parallel compile jobs)
# Exit status 0, or 1 when the walker or the probe failed or miscounted. A peer (bfs, fdfind)
# that is missing, fails or miscounts is marked and left out of its pairs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/lib.sh"
repo=$(dirname "$here")
files=${FILES:-1000000}
shapes=${SHAPES:-uniform wide deep odd}
rounds=${ROUNDS:-5}
cold=${COLD:-3}
build=${BUILD_DIR:-$repo/build-bench}
case $files in ''|*[!0-9]*) echo "FILES must be a whole number" >&2; exit 2 ;; esac
cores=$(nproc)
threads=""
for t in ${THREADS:-1 2 4 8}; do
    case $t in ''|*[!0-9]*) echo "THREADS must be whole numbers" >&2; exit 2 ;; esac
    if [ "$t" -le "$cores" ]; then threads="$threads $t"; fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-walk.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
trees=${TREES_DIR:-$work/trees}
mkdir -p "$trees"

# A new build folder is set up for Release; one given that exists keeps its own build type.
bench_build "$build" Release "${JOBS:-4}" bench_walk
gcc -O2 -pthread -o "$work/limitwalk" "$here/limitwalk.c"

specs=()
if [ $# -gt 0 ]; then
    specs+=("given=$1")
else
    for shape in $shapes; do
        dir=$(bench_tree "$trees" "$shape" "$files") || exit 2
        specs+=("$shape=$dir")
    done
fi
python3 "$here/run.py" --bench-walk "$build/bench/bench_walk" --limitwalk "$work/limitwalk" --work "$work" \
    --rounds "$rounds" --threads "$threads" --cold-rounds "$cold" "${specs[@]}"
