#!/usr/bin/env bash
# The engine folders (and the mail server client) hold plain C++: no Qt header, nothing from the windows or kestrune-cli.
set -euo pipefail
src="$(dirname "$0")/../src"
bad=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Q[A-Za-z]|qt|app/|cli/)' \
        "$src/core" "$src/parse" "$src/extract" "$src/input" "$src/print" "$src/imap" || true)
if [ -n "$bad" ]; then
  echo "Engine files that include Qt, src/app or src/cli:"
  echo "$bad"
  exit 1
fi
echo "engine folders: no Qt, src/app or src/cli include"
