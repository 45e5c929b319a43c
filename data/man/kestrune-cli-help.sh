#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# What help2man reads as "kestrune-cli --help" for the manual page: the program's help, then each
# command's own --help, so the page says everything the program says. Started through a link
# named kestrune-cli (help2man names the page after it); $KESTRUNE_CLI is the program.
set -eu
cli=${KESTRUNE_CLI:?}
[ "${1-}" = --help ] || exec "$cli" "$@"
"$cli" --help | sed '1s/^usage:/Usage:/'
for command in $("$cli" --list-commands | cut -d' ' -f1); do
  printf '\nkestrune-cli %s:\n' "$command"
  # A list item's wrapped lines joined to it: help2man would take them for an option's lines.
  "$cli" "$command" --help | sed '1s/^usage: /  /' | awk '
    held != "" && /^  [^ -]/ { sub(/^ +/, ""); held = held " " $0; next }
    { if (held != "") print held; held = "" }
    /^- / { held = $0; next }
    { print }
    END { if (held != "") print held }'
done
