#!/usr/bin/env bash
# Installs, builds and runs all tests. SKERRO_SANITIZE=address|thread selects a sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
san="${SKERRO_SANITIZE:-}"
dir="build${san:+-$san}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKERRO_SANITIZE="$san" >/dev/null
cmake --build "$dir" -j "$(nproc)"
cd "$dir"
ctest --output-on-failure -j "$(nproc)" --timeout 600
