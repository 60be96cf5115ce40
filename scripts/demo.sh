#!/usr/bin/env bash
# Sets up an agent home, defines a client and a subclient over a generated folder tree and runs
# one full scan phase through the stand-in host skerro; then prints what the job manager was
# told (the job's journal) and walks the same tree with the parallel walker, writing collect lines.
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
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target skerro skerro-admin bench_walk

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

job=1001
while [ -e "$SKERRO_HOME/Jobs/$job" ]; do job=$((job + 1)); done
echo
echo "== skerro: full scan phase of job $job over $content"
set +e
build/Host/skerro -vm Instance001 -j "$job" -jt demo-token -cn demo -a "$app" -f 1 --log-level 2
rc=$?
set -e
echo "(exit code $rc; see build/Host/skerro --help)"
echo
echo "== what the job manager was told ($SKERRO_HOME/Jobs/$job/journal.log)"
cat "$SKERRO_HOME/Jobs/$job/journal.log" 2>/dev/null || echo "(nothing)"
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
