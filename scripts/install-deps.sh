#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need,
# when it is missing. Run as root (or with sudo available).
set -euo pipefail
pkgs=(g++ cmake make libopenblas-serial-dev libgtest-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
