#!/usr/bin/env bash
# Builds Kestrune and starts the desktop program. Arguments go to the program (an e-mail file).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'MSG'
No display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the desktop program cannot show
its windows. On a machine without a display, either
  - run it on a virtual display:  sudo apt-get install xvfb && xvfb-run -a build/bin/kestrune
  - or use the command-line twin, for example:
      build/bin/kestrune-cli parse --listing --start-field item= examples/response.eml
Here is that command's output:
MSG
  build/bin/kestrune-cli parse --listing --start-field item= examples/response.eml
  exit 0
fi
exec build/bin/kestrune "$@"
