#!/usr/bin/env bash
# Sets up an agent home, defines a client and a subclient over a generated folder tree and runs a
# full scan phase through the stand-in host skerro, then the backup phase's stand-in, changes to
# the tree and an incremental scan phase. After each scan it shows what the scan decided: the
# collect files, the dir-change image, the deleted items, the hard-link files, the failure list
# and what the job manager was told (the job's journal). Last, the parallel walker walks the tree.
#
#   bash scripts/demo.sh [FOLDER]
#     FOLDER: where to generate the tree to protect; it must not exist yet, or be a tree this
#     script generated before (it is kept). Default: a temporary tree, removed on exit.
# SKERRO_HOME may name the agent home to use (kept; running again replaces the demo's
# subclient and takes the next free job id). By default a temporary one is made and removed on
# exit, with everything else the script writes.
set -euo pipefail
cd "$(dirname "$0")/.."

marker=".skerro-demo-tree"
folder="${1:-}"
if [ -n "$folder" ] && [ -e "$folder" ] && [ ! -f "$folder/$marker" ]; then
  echo "demo.sh: $folder exists and is not a tree this script generated; give a new folder name" >&2
  exit 2
fi

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
# Every program and plug-in the recipes of docs/jobs.md use (skerro-programs), and the walker.
cmake --build build -j "$(nproc)" --target skerro-programs bench_walk

work=$(mktemp -d "${TMPDIR:-/tmp}/skerro-demo.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
export SKERRO_HOME="${SKERRO_HOME:-$work/home}"
content="${folder:-$work/data}"
content="$(mkdir -p "$(dirname "$content")" && cd "$(dirname "$content")" && pwd)/$(basename "$content")"
if [ ! -e "$content" ]; then
  python3 bench/mktree.py "$content" --files 20000 --odd >/dev/null
  : > "$content/$marker"
fi

admin=build/Host/skerro-admin
app=2:17
"$admin" show client demo >/dev/null 2>&1 || "$admin" client add --name demo
"$admin" subclient remove --app "$app" >/dev/null 2>&1 || true
# A new subclient indexes with index version 2 (its option indexingV2), as on a current agent.
"$admin" subclient add --client demo --app "$app" --content "$content"

# What a scan phase decided: the work files of the results folder and what the job manager was
# told.
results="$SKERRO_HOME/JobResults/2_17"
# The files this phase wrote are those changed since it began ($work/phase-start was touched just
# before it), as skerro's summary lists them; the others an earlier phase left are named apart.
show() {
  local job=$1 base=$2 earlier=()
  echo "-- work files this phase wrote in $results"
  # Counted as skerro's summary counts them: a file holding a NUL byte by its bytes, any other
  # by its lines, a last line without its line feed included.
  for f in "$results"/*; do
    [ -f "$f" ] || continue
    if [ ! "$f" -nt "$work/phase-start" ]; then earlier+=("$(basename "$f")"); continue; fi
    if [ "$(tr -d '\000' < "$f" | wc -c)" != "$(wc -c < "$f")" ]; then
      printf '   %-28s %8s bytes\n' "$(basename "$f")" "$(wc -c < "$f")"
    else
      lines=$(wc -l < "$f")
      [ -s "$f" ] && [ "$(tail -c 1 "$f" | od -An -c | tr -d ' ')" != '\n' ] && lines=$((lines + 1))
      printf '   %-28s %8s %s\n' "$(basename "$f")" "$lines" "$([ "$lines" = 1 ] && echo line || echo lines)"
    fi
  done
  [ "${#earlier[@]}" -eq 0 ] || echo "   (also there, left by an earlier phase: ${earlier[*]})"
  echo "-- first lines of the collect files ($base*.qdf; '*??' items, '?f?' ancestor folders, '??d'/'??D' deleted files/folders)"
  for f in "$results"/"$base"*.qdf; do [ -f "$f" ] && { echo "   $(basename "$f"):"; head -n 4 "$f" | sed 's/^/     /'; }; done
  if [ -s "$results/scan_Failures.qdf" ]; then
    echo "-- failure list (scan_Failures.qdf)"; head -n 5 "$results/scan_Failures.qdf" | sed 's/^/   /'
  fi
  if [ -f "$results/Merged_split_config" ]; then
    echo "-- hard-linked files, all paths of a file together (Merged_split_config marks their collect files)"
    { grep -h '^# [0-9]' "$results"/"$base"*.qdf || echo "(none in this job's collect files)"; } | head -n 3 | sed 's/^/   /'
  fi
  echo "-- what the job manager was told ($SKERRO_HOME/Jobs/$job/journal.log)"
  grep -v '^#run' "$SKERRO_HOME/Jobs/$job/journal.log" | sed 's/^/   /'
}

# Hard-linked files are recorded together (agent setting HLINK).
mkdir -p "$SKERRO_HOME"
grep -qs '^HLINK=Y' "$SKERRO_HOME/settings.ini" || printf '[FileSystemAgent]\nHLINK=Y\n' >> "$SKERRO_HOME/settings.ini"
# A scan's reference time is its start in whole seconds, and what changed within that second
# counts as changed: let the second in which the tree was made pass first.
sleep 1

full=1001
while [ -e "$SKERRO_HOME/Jobs/$full" ] || [ -e "$SKERRO_HOME/Jobs/$((full + 1))" ]; do full=$((full + 2)); done
incr=$((full + 1))
echo
echo "== skerro: full scan phase of job $full over $content"
touch "$work/phase-start"
set +e
build/Host/skerro -vm Instance001 -j "$full" -jt demo-token -cn demo -a "$app" -f 1 --log-level 2
rc=$?
set -e
echo "(exit code $rc; see build/Host/skerro --help)"
show "$full" CollectTot
[ "$rc" -eq 0 ] || exit "$rc"

echo
echo "== the backup phase after the scan (stand-in): DCTmp.qdf becomes the previous image"
"$admin" backup-phase --app "$app" --level 1
reference=$(grep -o ' -r [0-9]*' "$SKERRO_HOME/Jobs/$full/journal.log" | tail -n 1 | awk '{print $2}')

echo
echo "== changes to the tree: files modified, deleted and added, a folder renamed"
python3 bench/mktree.py "$content" --mutate 2
first=$(find "$content" -mindepth 1 -maxdepth 1 -type d -name 'd*' | sort | head -n 1)
if [ -n "$first" ]; then mv "$first" "$first.renamed"; echo "renamed $first to $first.renamed"; fi

echo
echo "== skerro: incremental scan phase of job $incr (reference time $reference, previous full job $full)"
touch "$work/phase-start"
set +e
build/Host/skerro -vm Instance001 -j "$incr" -jt demo-token -cn demo -a "$app" -f 2 -incimage -r "$reference" \
  -lf "$full" --log-level 2
rc=$?
set -e
echo "(exit code $rc)"
show "$incr" CollectInc
if [ "$first" ]; then mv "$first.renamed" "$first"; fi

echo
echo "== the parallel walker over the same tree, writing collect lines to $work/walk"
mkdir -p "$work/walk"
build/bench/bench_walk "$content" --mode collect --out "$work/walk"
echo
if [ "$SKERRO_HOME" = "$work/home" ]; then
  echo "The temporary agent home, tree and walker output are removed now (SKERRO_HOME=<folder> keeps an agent home)."
else
  echo "Agent home kept: $SKERRO_HOME (log: $SKERRO_HOME/Log/skerro.log)"
fi
exit "$rc"
