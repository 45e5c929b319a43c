#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The engine folders (and the mail server client) hold plain C++: no Qt header, nothing from the
# windows or kestrune-cli; and each includes only the folders below it. The build refuses a wrong
# include too (each folder is compiled seeing only what it may include); this says it plainly.
set -euo pipefail
src="$(dirname "$0")/../src"
status=0
bad=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Q[A-Za-z]|qt|app/|cli/)' \
        "$src/core" "$src/parse" "$src/extract" "$src/input" "$src/layout" "$src/print" "$src/summary" "$src/imap" "$src/store" "$src/intake" || true)
if [ -n "$bad" ]; then
  echo "Engine files that include Qt, src/app or src/cli:"
  echo "$bad"
  status=1
fi

# folder: the engine folders it may include besides its own
declare -A uses=(
  [core]=""
  [parse]="core"
  [input]="core parse"
  [layout]="core parse"
  [extract]="core"
  [print]="core extract"
  [summary]="core extract"
  [imap]="core"
  [store]="core"
  [intake]="core parse input layout extract store imap"
)
for folder in "${!uses[@]}"; do
  allowed="$folder ${uses[$folder]}"
  for other in core parse input layout extract print summary imap store intake; do
    case " $allowed " in *" $other "*) continue ;; esac
    wrong=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"$other/" "$src/$folder" || true)
    if [ -n "$wrong" ]; then
      echo "src/$folder may not include src/$other:"
      echo "$wrong"
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "engine folders: no Qt, src/app or src/cli include; each includes only what it may"
exit $status
