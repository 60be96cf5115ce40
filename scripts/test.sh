#!/usr/bin/env bash
# Installs, builds and runs all tests. SKERRO_SANITIZE=address|thread selects a sanitizer build;
# SKERRO_JOBS sets the parallel build and test jobs (default: the machine's cores), so that a
# loaded machine can build with fewer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${SKERRO_JOBS:-$(nproc)}"
case "$jobs" in
  ''|*[!0-9]*|0) echo "SKERRO_JOBS must be a positive whole number, not [$jobs]" >&2; exit 2 ;;
esac
bash scripts/setup.sh
# The impersonation tests switch identity to this account in forked children; without root (or
# without the account) they skip and say so. The account also belongs to a group besides its own,
# so that an impersonated scan can be shown to count the user's supplementary groups.
if [ "$(id -u)" -eq 0 ] && ! getent passwd skerrotest >/dev/null; then
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin skerrotest
fi
if [ "$(id -u)" -eq 0 ] && ! getent group skerrotest-readers >/dev/null; then
  groupadd --system skerrotest-readers
fi
if [ "$(id -u)" -eq 0 ] && ! id -nG skerrotest | tr ' ' '\n' | grep -qx skerrotest-readers; then
  usermod -a -G skerrotest-readers skerrotest
fi
san="${SKERRO_SANITIZE:-}"
dir="build${san:+-$san}"
# The plain build carries no debug information: it is a fifth of the size on disk, and a machine
# with little room left must still build the whole suite. Sanitizer builds keep it for their reports.
type="${SKERRO_BUILD_TYPE:-}"
[ -n "$type" ] || { [ -n "$san" ] && type=RelWithDebInfo || type=Release; }
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DSKERRO_SANITIZE="$san" >/dev/null
cmake --build "$dir" -j "$jobs"
cd "$dir"
ctest --output-on-failure -j "$jobs" --timeout 600
