#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the shell completion of kestrune-cli at build time, for bash, zsh or fish: the commands and
# each command's options as the program itself lists them (from the tables its parser and --help
# use), then the completion function of that shell, which reads those tables.
# make-completion.sh SHELL KESTRUNE-CLI FUNCTION-FILE OUT
set -euo pipefail
shell="$1" cli="$2" function_file="$3" out="$4"
case $shell in
  bash | zsh | fish) ;;
  *) echo "make-completion.sh: no completion for the shell $shell" >&2; exit 2 ;;
esac
commands=()
operands=()
while read -r command rest; do
  commands+=("$command")
  operands+=("$rest")
done < <("$cli" --list-commands)
[ ${#commands[@]} -gt 0 ] || { echo "make-completion.sh: $cli lists no commands" >&2; exit 1; }
{
  # zsh takes a function file by its first line.
  [ "$shell" != zsh ] || echo "#compdef kestrune-cli"
  echo "# $shell completion for kestrune-cli"
  echo "# The tables below are made by the build from the program: kestrune-cli --list-commands and"
  echo "# kestrune-cli COMMAND --list-options."
  for i in "${!commands[@]}"; do
    command=${commands[i]}
    options=$("$cli" "$command" --list-options)
    if [ "$shell" = fish ]; then
      # fish quotes as sh does within single quotes; no table entry holds one.
      printf "set -g __kestrune_cli_operands_%s '%s'\n" "$command" "${operands[i]}"
      printf "set -g __kestrune_cli_options_%s" "$command"
      while IFS= read -r line; do printf " '%s'" "$line"; done <<<"$options"
      echo
    else
      # bash's quoting ($'...' for line breaks) is zsh's too.
      printf "_kestrune_cli_operands_%s=%q\n" "$command" "${operands[i]}"
      printf "_kestrune_cli_options_%s=%q\n" "$command" "$options"
    fi
  done
  if [ "$shell" = fish ]; then
    printf "set -g __kestrune_cli_commands %s\n" "${commands[*]}"
  else
    printf "_kestrune_cli_commands=%q\n" "${commands[*]}"
  fi
  echo
  cat "$function_file"
} > "$out.tmp"
mv "$out.tmp" "$out"
