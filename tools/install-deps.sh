#!/usr/bin/env bash
# Installs the Debian packages Gleaner needs. Does nothing when they are all
# present; needs root (or sudo) otherwise.
#   tools/install-deps.sh               building, testing, benchmarking and
#                                       the sanitizer and fuzz builds
#   tools/install-deps.sh --build-only  building the program alone: cmake,
#                                       g++, make (the build tool of CMake's
#                                       default generator), pkg-config (CMake
#                                       finds nettle and FriBidi with it),
#                                       zlib1g-dev, nettle-dev and
#                                       libfribidi-dev
set -euo pipefail
build=(cmake g++ make pkg-config zlib1g-dev nettle-dev libfribidi-dev)
case "${1:-}" in
  --build-only) pkgs=("${build[@]}") ;;
  "") pkgs=("${build[@]}" ninja-build clang libgtest-dev libgmock-dev googletest libbenchmark-dev parallel) ;;
  *) echo "usage: $0 [--build-only]" >&2; exit 2 ;;
esac
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
