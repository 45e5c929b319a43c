#!/usr/bin/env bash
# Builds the programs (no tests) and makes the Debian package build/kestrune_VERSION_ARCH.deb.
# Install it with: sudo apt-get install ./build/kestrune_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --target programs
cd build
cpack -G DEB
ls -l "$PWD"/kestrune_*.deb
