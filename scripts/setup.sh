#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmark need (idempotent).
set -euo pipefail
pkgs=(build-essential cmake ninja-build libboost-dev libxerces-c-dev libsqlite3-dev libssl-dev libgtest-dev googletest liburing-dev python3
      bfs fd-find time 7zip xfsprogs)
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
