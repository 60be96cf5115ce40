#!/usr/bin/env bash
# Dir-change benchmark. Builds bench_dirchange (Release), builds a uniform tree of FILES files
# with mktree.py, records its image as a full job does, mutates the tree (mktree.py --mutate), and
# records and compares the images as an incremental job does, with a look-up of every item in the
# earlier image. Prints the time of each step and the peak resident memory of each phase.
#
#   bench/dirchange.sh
#
# Environment:
#   FILES (1000000), THREADS (4), MUTATE (5: percent of the files changed, half as many deleted
#   and added), TREES_DIR (keep the tree there instead of a temporary folder; a mutated tree is
#   rebuilt next time), BUILD_DIR (build-bench, made for Release), JOBS (4 compile jobs)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
files=${FILES:-1000000}
threads=${THREADS:-4}
mutate=${MUTATE:-5}
build=${BUILD_DIR:-$repo/build-bench}
case $files$threads$mutate in ''|*[!0-9]*) echo "FILES, THREADS and MUTATE must be whole numbers" >&2; exit 2 ;; esac

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-dirchange.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
trees=${TREES_DIR:-$work/trees}
mkdir -p "$trees" "$work/results"

if [ -f "$build/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$build" >/dev/null
else
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
ninja -C "$build" -j "${JOBS:-4}" bench_dirchange >/dev/null

dir=$trees/dirchange-$files
if [ ! -d "$dir" ] || [ -e "$dir.mutated" ]; then
    echo "building the tree in $dir" >&2
    rm -rf -- "$dir" "$dir.mutated"
    python3 "$here/mktree.py" "$dir" --files "$files" >/dev/null
fi
entries=$(find "$dir" | wc -l)
echo "tree: $entries entries ($files files)"
"$build/bench/bench_dirchange" full "$dir" --out "$work/results" --threads "$threads"
echo "image: $(wc -l < "$work/results/DCTot.qdf") records, $(du -k "$work/results/DCTot.qdf" | cut -f1) KiB"
touch "$dir.mutated"
echo "mutating: $(python3 "$here/mktree.py" "$dir" --mutate "$mutate")"
"$build/bench/bench_dirchange" incremental "$dir" --out "$work/results" --threads "$threads" --lookups
