#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the programs (not the tests and benchmarks: about 10 minutes on two cores the first time,
# seconds after that) and starts the desktop program. An argument is the e-mail file to open.
# Settings and export files go to kestrune-home/ beside build/ (KESTRUNE_HOME), so that deleting
# build/ deletes no collected records.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --target programs
export KESTRUNE_HOME="${KESTRUNE_HOME:-$PWD/kestrune-home}"
mkdir -p "$KESTRUNE_HOME"
echo "Settings and export files: $KESTRUNE_HOME" >&2
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  if [ $# -gt 0 ]; then
    command=(build/bin/kestrune-cli parse --listing "$@")
  else
    command=(build/bin/kestrune-cli parse --listing --start-field item= examples/response.eml)
  fi
  cat >&2 <<MSG
No display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the desktop program cannot show
its windows. On a machine without a display, either
  - run it on a virtual display:  sudo apt-get install xvfb && xvfb-run -a build/bin/kestrune
  - or use the command-line twin, for example:
      $(printf "%q " "${command[@]}")
MSG
  if [ ! -e "$KESTRUNE_HOME/kestrune.ini" ]; then
    cat >&2 <<'MSG'
    There is no kestrune.ini yet, so responses are read as URL-encoded (EndTag "&"); for one
    pair per line (such as examples/lines.eml) add --end-tag ''.
MSG
  fi
  echo "Here is that command's output:" >&2
  exec "${command[@]}"
fi
exec build/bin/kestrune "$@"
