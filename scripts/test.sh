#!/usr/bin/env bash
# Installs, builds and runs all tests. SKERRO_SANITIZE=address|thread selects a sanitizer build and
# SKERRO_BUILD_TYPE (Release, Debug, ...) the build type, each in a build folder of its own;
# SKERRO_JOBS sets the parallel build and test jobs (default: the machine's cores), so that a
# loaded machine can build with fewer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${SKERRO_JOBS:-$(nproc)}"
case "$jobs" in
  ''|*[!0-9]*|0) echo "SKERRO_JOBS must be a positive whole number, not [$jobs]" >&2; exit 2 ;;
esac
bash scripts/setup.sh
# The impersonation tests switch identity to these accounts in forked children (the second and
# third for jobs of several users at once); without root (or without the accounts) they skip and
# say so. The first account also belongs to a group besides its own, so that an impersonated scan
# can be shown to count the user's supplementary groups.
if [ "$(id -u)" -eq 0 ]; then
  for account in skerrotest skerrotest2 skerrotest3; do
    if ! getent passwd "$account" >/dev/null; then
      useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$account"
    fi
  done
fi
if [ "$(id -u)" -eq 0 ] && ! getent group skerrotest-readers >/dev/null; then
  groupadd --system skerrotest-readers
fi
if [ "$(id -u)" -eq 0 ] && ! id -nG skerrotest | tr ' ' '\n' | grep -qx skerrotest-readers; then
  usermod -a -G skerrotest-readers skerrotest
fi
san="${SKERRO_SANITIZE:-}"
# The plain build carries no debug information: it is a fifth of the size on disk, and a machine
# with little room left must still build the whole suite. Sanitizer builds keep it for their reports.
type="${SKERRO_BUILD_TYPE:-}"
# Each build type and sanitizer has a build folder of its own, so that one never reconfigures another.
dir="build${san:+-$san}${type:+-$(echo "$type" | tr '[:upper:]' '[:lower:]')}"
[ -n "$type" ] || { [ -n "$san" ] && type=RelWithDebInfo || type=Release; }
# Where the machine has a compiler cache, a build of files that did not change is taken from it. The
# cache is keyed on paths relative to the checkout, so that every clone of the repository shares it;
# without ccache the build compiles everything, as before.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DSKERRO_SANITIZE="$san" "${launcher[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
cd "$dir"
ctest --output-on-failure -j "$jobs" --timeout 600
