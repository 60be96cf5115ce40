#!/usr/bin/env bash
# Sets up a fresh agent home, defines a client and a subclient over a generated folder tree and
# runs one full scan phase through the stand-in host skerro; then prints what the job manager was
# told (the job's journal) and walks the same tree with the parallel walker, writing collect lines.
#
#   bash scripts/demo.sh [FOLDER]      FOLDER: content to protect (default: a generated tree)
# SKERRO_HOME may name the agent home to use; by default a new temporary one is made.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target skerro skerro-admin bench_walk

export SKERRO_HOME="${SKERRO_HOME:-$(mktemp -d "${TMPDIR:-/tmp}/skerro-demo.XXXXXX")}"
content="${1:-$SKERRO_HOME/data}"
if [ ! -e "$content" ]; then
  python3 bench/mktree.py "$content" --files 20000 --odd >/dev/null
fi
admin=build/Host/skerro-admin
"$admin" client add --name demo --id 7
"$admin" subclient add --client demo --app 2:17 --content "$content"
"$admin" subclient option --app 2:17 indexingV2=true

echo
echo "== skerro: full scan phase of job 1001 over $content"
set +e
build/Host/skerro -vm Instance001 -j 1001 -jt demo-token -cn demo -a 2:17 -f 1 --log-level 2
rc=$?
set -e
echo "(exit code $rc)"
echo
echo "== what the job manager was told ($SKERRO_HOME/Jobs/1001/journal.log)"
cat "$SKERRO_HOME/Jobs/1001/journal.log" 2>/dev/null || echo "(nothing)"
echo
echo "== the parallel walker over the same tree, writing collect lines to $SKERRO_HOME/walk"
mkdir -p "$SKERRO_HOME/walk"
build/bench/bench_walk "$content" --mode collect --out "$SKERRO_HOME/walk"
echo
echo "Agent home: $SKERRO_HOME (log: $SKERRO_HOME/Log/skerro.log)"
