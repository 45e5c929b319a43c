#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian package build/kestrune_VERSION_ARCH.deb with debhelper (dpkg-buildpackage), from a
# copy of the source tree, so that nothing is built in the tree itself nor left beside it.
# Install it with: sudo apt-get install ./build/kestrune_*.deb
# package.sh [OUT-FOLDER]: the packages go to OUT-FOLDER (build/ when none is given).
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
out=$(realpath -m "${1:-build}")
bash scripts/deps.sh
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/kestrune-$version" "$out"
tar -C "$source" --exclude='./build*' --exclude=./.git --exclude=./kestrune-home --exclude=./bench/data \
    --exclude=./fuzz/corpus --exclude=./fuzz/crashes --exclude=__pycache__ -cf - . |
  tar -C "$work/kestrune-$version" -xf -
# A compiler cache, when there is one, for the next package built on this machine.
if command -v ccache >/dev/null; then export CMAKE_CXX_COMPILER_LAUNCHER=ccache; fi
jobs=$(nproc); [ "$jobs" -le 8 ] || jobs=8
(cd "$work/kestrune-$version" && dpkg-buildpackage -us -uc -b -j"$jobs") > "$work/build.log" 2>&1 ||
  { tail -n 60 "$work/build.log"; echo "package.sh: dpkg-buildpackage failed" >&2; exit 1; }
cp "$work"/*.deb "$work"/*.buildinfo "$work"/*.changes "$out"/
ls -l "$out"/kestrune_"$version"_*.deb
