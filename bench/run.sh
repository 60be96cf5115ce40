#!/usr/bin/env bash
# Walker benchmark. Builds bench_walk (Release) and the bare limit walker, builds a tree of
# FILES files with mktree.py (or uses the folder given), warms the cache, runs every walker once
# and prints time, entries per second and peak memory, then the ratios against the targets:
#   counting walk / fastest tool          <= 1.0
#   counting walk / limitwalk             <= 1.5
#   collect-writing walk / counting walk  <= 1.5
#   peak memory of the counting walk      <  100 MB
#
#   bench/run.sh [TREE_FOLDER]        environment: FILES (1000000), THREADS (all cores)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
files=${FILES:-1000000}
threads=${THREADS:-$(nproc)}
build=${BUILD_DIR:-$repo/build-bench}
work=$(mktemp -d "${TMPDIR:-/tmp}/walker-bench.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

tree=${1:-$work/tree}
if [ ! -d "$tree" ]; then
    echo "building a tree of $files files in $tree"
    python3 "$here/mktree.py" "$tree" --files "$files" >/dev/null
fi
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" bench_walk >/dev/null
gcc -O2 -pthread -o "$work/limitwalk" "$here/limitwalk.c"
find "$tree" >/dev/null 2>&1 || true   # warm the cache once for everybody

# measure NAME COMMAND...: wall time and peak memory of one run (output discarded). GNU time
# gives the peak memory of the command itself; without it the peak is left out (0).
measure() {
    local name=$1
    shift
    local timing=$work/timing out=$work/out rc=0 seconds rss
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -o "$timing" -f "%e %M" "$@" >"$out" 2>/dev/null || rc=$?
        read -r seconds rss <"$timing"
        rss=$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')
    else
        local start end
        start=$(date +%s.%N)
        "$@" >"$out" 2>/dev/null || rc=$?
        end=$(date +%s.%N)
        seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
        rss=0
    fi
    local items=""
    case $name in
        walker*) items=$(awk '{ for (i = 1; i < NF; i++) if ($i == "items") print $(i + 1) }' "$out") ;;
        limitwalk) items=$(awk '{ for (i = 1; i < NF; i++) if ($i == "entries") print $(i + 1) }' "$out") ;;
    esac
    echo "$name $seconds $rss ${items:--} $rc"
}

results=$work/results
: >"$results"
measure find find "$tree" -printf '%s %p\n' >>"$results"
measure bfs bfs "$tree" -printf '%s %p\n' >>"$results"
# fdfind stats every entry only when a metadata test asks for it.
measure fdfind fdfind -u -j "$threads" --changed-before 2999-01-01 . "$tree" >>"$results"
measure limitwalk "$work/limitwalk" "$threads" "$tree" >>"$results"
measure walker-count "$build/bench/bench_walk" "$tree" --threads "$threads" --mode count --out "$work" >>"$results"
measure walker-collect "$build/bench/bench_walk" "$tree" --threads "$threads" --mode collect --out "$work" >>"$results"
measure walker-collect-shared "$build/bench/bench_walk" "$tree" --threads "$threads" --mode collect-shared --out "$work" >>"$results"

python3 - "$results" "$threads" <<'PY'
import sys
rows = {}
for line in open(sys.argv[1]):
    name, seconds, rss, *rest = line.split()
    rows[name] = (float(seconds), float(rss), rest[0], int(rest[1]))
entries = int(rows["walker-count"][2]) if rows["walker-count"][2] != "-" else 0
print("threads %s, entries %d" % (sys.argv[2], entries))
print("%-22s %9s %14s %12s %s" % ("walker", "seconds", "entries/s", "peak MB", "exit"))
for name, (seconds, rss, _, rc) in rows.items():
    print("%-22s %9.3f %14.0f %12.1f %d" % (name, seconds, entries / seconds if seconds else 0, rss, rc))
tools = [n for n in ("find", "bfs", "fdfind") if rows[n][3] == 0]
fastest = min(tools, key=lambda n: rows[n][0])
count = rows["walker-count"][0]
def ratio(label, value, target, less_equal=True):
    ok = value <= target if less_equal else value < target
    print("%-45s %7.2f  target %s %.1f  %s" % (label, value, "<=" if less_equal else "<", target, "ok" if ok else "MISSED"))
ratio("counting walk / fastest tool (%s)" % fastest, count / rows[fastest][0], 1.0)
ratio("counting walk / limitwalk", count / rows["limitwalk"][0], 1.5)
ratio("collect-writing walk / counting walk", rows["walker-collect"][0] / count, 1.5)
ratio("shared collect file walk / counting walk", rows["walker-collect-shared"][0] / count, 1.5)
ratio("peak memory of the counting walk (MB)", rows["walker-count"][1], 100.0, less_equal=False)
PY
