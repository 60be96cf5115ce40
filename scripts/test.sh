#!/usr/bin/env bash
# Installs, builds and runs all tests. SKERRO_SANITIZE=address|thread selects a sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The impersonation tests switch identity to this account in forked children; without root (or
# without the account) they skip and say so.
if [ "$(id -u)" -eq 0 ] && ! getent passwd skerrotest >/dev/null; then
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin skerrotest
fi
san="${SKERRO_SANITIZE:-}"
dir="build${san:+-$san}"
# The plain build carries no debug information: it is a fifth of the size on disk, and a machine
# with little room left must still build the whole suite. Sanitizer builds keep it for their reports.
type="${SKERRO_BUILD_TYPE:-}"
[ -n "$type" ] || { [ -n "$san" ] && type=RelWithDebInfo || type=Release; }
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DSKERRO_SANITIZE="$san" >/dev/null
cmake --build "$dir" -j "$(nproc)"
cd "$dir"
ctest --output-on-failure -j "$(nproc)" --timeout 600
