#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need,
# when it is missing. Run as root (or with sudo available).
set -euo pipefail
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
updated=0
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    if ((!updated)); then
      $SUDO apt-get update -qq
      updated=1
    fi
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
  fi
}
install_missing g++ cmake make libopenblas-serial-dev libgtest-dev
# The static link of the program takes the Fortran runtime's archive
# (libgfortran.a) of the compiler's own version; the C, C++ and quad-precision
# archives come with g++.
install_missing "libgfortran-$(g++ -dumpversion | cut -d. -f1)-dev"
