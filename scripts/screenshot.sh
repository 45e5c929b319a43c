#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes a screenshot of the desktop program on a virtual display, with the pointer resting on the
# Parse button so that its tooltip shows: scripts/screenshot.sh [OUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/screenshot.png}"
need=(xvfb xdotool x11-apps imagemagick)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
bash scripts/build.sh >/dev/null
mkdir -p "$(dirname "$out")"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
printf "[SingleParse]\r\nStartField=item=\r\n" > "$home/kestrune.ini"
xvfb-run -a -s "-screen 0 1024x700x24" bash -c '
  KESTRUNE_HOME="'"$home"'" QT_QPA_PLATFORM=xcb build/bin/kestrune examples/response.eml &
  app=$!
  sleep 3
  xdotool mousemove 38 32; sleep 0.2; xdotool mousemove 40 33
  sleep 1.2
  xwd -root -silent | convert xwd:- "'"$out"'"
  kill $app
'
echo "saved $out"
