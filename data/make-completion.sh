#!/usr/bin/env bash
# Makes the bash completion of kestrune-cli at build time: the commands and each command's options
# as the program itself lists them (from the tables its parser and --help use), then the
# completion function. make-completion.sh KESTRUNE-CLI FUNCTION-FILE OUT
set -euo pipefail
cli="$1" function_file="$2" out="$3"
{
  echo "# bash completion for kestrune-cli"
  echo "# The tables below are made by the build from the program: kestrune-cli --list-commands and"
  echo "# kestrune-cli COMMAND --list-options."
  commands=()
  while read -r command operands; do
    commands+=("$command")
    printf "_kestrune_cli_operands_%s=%q\n" "$command" "$operands"
    printf "_kestrune_cli_options_%s=%q\n" "$command" "$("$cli" "$command" --list-options)"
  done < <("$cli" --list-commands)
  [ ${#commands[@]} -gt 0 ] || { echo "make-completion.sh: $cli lists no commands" >&2; exit 1; }
  printf "_kestrune_cli_commands=%q\n" "${commands[*]}"
  echo
  cat "$function_file"
} > "$out.tmp"
mv "$out.tmp" "$out"
