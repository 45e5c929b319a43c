#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The bash completion of kestrune-cli, sourced into bash and asked as bash asks it: commands, every
# option of each command's table, files where a file goes, and the forms and accounts of the
# configuration file the program would read. Then the zsh and fish completions made by the same
# generator, asked by zsh's completion system (on a pseudo-terminal) and by fish's complete -C.
# completion_test.sh BASH-FILE KESTRUNE-CLI [ZSH-FILE FISH-FILE]
set -euo pipefail
completion="$1" cli="$2" zsh_file="${3-}" fish_file="${4-}"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/other" "$work/files/sub dir"
printf '[SingleParse]\r\nEndTag=\r\n[Account Home]\r\nServer=a\r\n[ account Work Mail ]\r\nServer=b\r\n[Form Orders]\r\n[Accounts]\r\n' \
  > "$work/home/kestrune.ini"
printf '[Account Elsewhere]\r\n[Form Returns]\r\n' > "$work/other/kestrune.ini"
touch "$work/files/Orders.txt" "$work/files/Orders.hdr" "$work/files/Other.txt"
export KESTRUNE_HOME="$work/home"

# shellcheck source=/dev/null
source "$completion"
complete -p kestrune-cli >/dev/null || { echo "the completion registers no function for kestrune-cli"; exit 1; }

failed=0
# check WHAT EXPECTED WORD...: the words as typed, the cursor at the end of the last one; EXPECTED
# the offers sorted, joined by "|".
check()
{
    local what=$1 expected=$2 got
    shift 2
    got=$(COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _kestrune_cli; printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd'|')
    if [ "$got" != "$expected" ]; then
        echo "FAIL $what: [$*] offers [$got], expected [$expected]"
        failed=1
    fi
}

f="$work/files"
commands=$( (echo --help; echo --version; "$cli" --list-commands | cut -d' ' -f1) | LC_ALL=C sort | paste -sd'|')
[[ $commands == *"|fetch|"*"|parse|"* ]] || { echo "FAIL kestrune-cli --list-commands: $commands"; exit 1; }
check "every command" "$commands" "$cli" ""
check "a command by its start" "parse|print" "$cli" p
check "an option by its start" "--end-tag|--export" "$cli" parse --e
check "fetch's options" "--allow-duplicates" "$cli" fetch --allow
check "a file for --ini" "$f/Orders.hdr|$f/Orders.txt" "$cli" parse --ini "$f/Ord"
check "a file after --ini=" "$f/Orders.hdr|$f/Orders.txt" "$cli" parse --ini = "$f/Ord"
check "a folder among the files" "$f/sub dir" "$cli" table "$f/s"
check "a file operand" "$f/Other.txt" "$cli" table "$f/Ot"
check "no file for a text value" "" "$cli" parse --start-field "$f/Ord"
check "no file for a number" "" "$cli" print "$f/Orders.txt" --copies ""
check "options after a flag" "--summary" "$cli" parse --whole --su
check "operands after --" "" "$cli" parse -- --su
check "accounts of the configuration file" "Home|Work Mail" "$cli" fetch ""
check "an account by its start" "Work Mail" "$cli" fetch --watch W
check "accounts of --ini" "Elsewhere" "$cli" fetch --ini "$work/other/kestrune.ini" ""
check "accounts of --ini=" "Elsewhere" "$cli" fetch --ini = "$work/other/kestrune.ini" ""
check "forms for --form" "Orders" "$cli" parse --form ""
check "forms of --ini" "Returns" "$cli" parse --ini "$work/other/kestrune.ini" --form R
check "an unknown command" "" "$cli" frobnicate --e
check "a word operand" "learn" "$cli" forms ""
check "no name to offer" "" "$cli" forms learn ""
check "a file after the name" "$f/Other.txt" "$cli" forms learn Orders "$f/Ot"
check "an option's value is no operand" "$f/Other.txt" "$cli" table --xlsx out.xlsx "$f/Ot"
check "an option's value after =" "$f/Other.txt" "$cli" table --xlsx = out.xlsx "$f/Ot"
check "one file only" "" "$cli" table "$f/Orders.txt" "$f/Ot"
check "files on and on" "$f/Other.txt" "$cli" parse "$f/Orders.txt" "$f/Orders.hdr" "$f/Ot"
check "an account after a flag" "Home" "$cli" fetch --watch --every 5 H
check "nothing after the account" "" "$cli" fetch Home ""

# Every option of every command, as the command's own table has it.
while read -r command _; do
    expected=$("$cli" "$command" --list-options | cut -d' ' -f1 | LC_ALL=C sort | paste -sd'|')
    [ -n "$expected" ] || { echo "FAIL $command lists no options"; failed=1; }
    check "every option of $command" "$expected" "$cli" "$command" --
done < <("$cli" --list-commands)

[ -n "$zsh_file" ] || { [ $failed -eq 0 ] && echo "completion ok"; exit $failed; }

# zsh: every offer of EXPECTED among what zsh offers (zsh also offers the folders on the way to a
# file, and a command's options where an operand has nothing to offer); "" for nothing at all.
mkdir -p "$work/zsh"
cp "$zsh_file" "$work/zsh/_kestrune-cli"
zcheck()
{
    local what=$1 expected=$2 line=$3 got
    rm -f "$work/zsh.out"
    zsh -f "$here/completion/zsh_complete.zsh" "$work/zsh" "$work/zsh.out" "$line"
    got=$(grep -v '^$' "$work/zsh.out" | LC_ALL=C sort -u | paste -sd'|' || true)
    if [ -z "$expected" ]; then
        [ -z "$got" ] && return
    else
        local offer missing=
        while IFS= read -r offer; do
            grep -qxF -- "$offer" <<<"${got//|/$'\n'}" || missing=1
        done <<<"${expected//|/$'\n'}"
        [ -z "$missing" ] && return
    fi
    echo "FAIL zsh $what: [$line] offers [$got], expected [$expected]"
    failed=1
}
# fish: exactly EXPECTED.
fcheck()
{
    local what=$1 expected=$2 line=$3 got
    got=$(fish --no-config -c "source $(printf %q "$fish_file"); complete -C $(printf %q "$line")" | cut -f1 |
          LC_ALL=C sort -u | paste -sd'|' || true)
    if [ "$got" != "$expected" ]; then
        echo "FAIL fish $what: [$line] offers [$got], expected [$expected]"
        failed=1
    fi
}
for shell in zcheck fcheck; do
    $shell "a command by its start" "parse|print" "$cli p"
    $shell "an option by its start" "--end-tag|--export" "$cli parse --e"
    $shell "a word operand" "learn" "$cli forms "
    $shell "accounts of the configuration file" "Home|Work Mail" "$cli fetch "
    $shell "accounts of --ini" "Elsewhere" "$cli fetch --ini $work/other/kestrune.ini "
    $shell "accounts of --ini=" "Elsewhere" "$cli fetch --ini=$work/other/kestrune.ini "
    $shell "forms for --form" "Orders" "$cli parse --form "
    $shell "a file operand" "$([ $shell = zcheck ] && echo Other.txt || echo "$f/Other.txt")" "$cli table $f/Ot"
    $shell "a file for --xlsx" "$([ $shell = zcheck ] && echo Orders.hdr\|Orders.txt || echo "$f/Orders.hdr|$f/Orders.txt")" \
        "$cli table --xlsx $f/Ord"
    $shell "no file for a text value" "" "$cli parse --start-field $f/Ord"
    $shell "the version everywhere" "--version" "$cli watch --vers"
done
fcheck "no name to offer" "" "$cli forms learn "
fcheck "a file after the name" "$f/Other.txt" "$cli forms learn Orders $f/Ot"
fcheck "every command" "$("$cli" --list-commands | cut -d' ' -f1 | LC_ALL=C sort | paste -sd'|')" "$cli "

[ $failed -eq 0 ] && echo "completion ok"
exit $failed
