#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building and testing Kestrune needs on Debian, skipping what is already there.
set -euo pipefail

packages=(build-essential cmake ninja-build qt6-base-dev libqt6svg6 libgl-dev libgtest-dev libbenchmark-dev liburing-dev libglib2.0-dev libgmime-3.0-dev libxlsxwriter-dev libicu-dev libcurl4-openssl-dev libssl-dev dovecot-imapd openssl qtkeychain-qt6-dev pkgconf python3 poppler-utils fonts-dejavu-core libsqlite3-dev libpq-dev postgresql libxml2-dev nlohmann-json3-dev systemd curl
          help2man dpkg-dev debhelper lintian fakeroot man-db groff-base appstream desktop-file-utils zsh fish)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
