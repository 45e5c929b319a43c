# What completes a word: a command first; then the command's options, the value an option takes
# (a file where a file goes, for --form the forms and for fetch the mail server accounts of the
# configuration file that this kestrune-cli would read), or the command's operand at that place.
# The body of the completion function _kestrune-cli, which zsh loads by the #compdef line.

# The NAMEs of the sections [KIND NAME] of the configuration file of the program being completed
# (its folder decides which), or of the --ini given.
_kestrune_cli_sections() {
  local kind=$1 i
  local -a ini names
  for ((i = 2; i < CURRENT; i++)); do
    case ${words[i]} in
      --ini) ini=(--ini ${~words[i+1]}) ;;
      --ini=*) ini=(--ini ${~${words[i]#--ini=}}) ;;
    esac
  done
  names=(${(f)"$(${~_kestrune_cli_program} --ini-sections $kind $ini 2>/dev/null)"})
  compadd -a names
}

# What _arguments is to offer for a command: its options and operands, from its tables.
_kestrune_cli_command() {
  local command=$1 line name value kind repeat
  local -a offers
  local options_var=_kestrune_cli_options_$command operands_var=_kestrune_cli_operands_$command
  [[ $command == [a-z]## && -n ${(P)operands_var} ]] || return 1
  for line in ${(f)${(P)options_var}}; do
    name=${line%% *}
    if [[ $line != *' '* ]]; then
      offers+=("$name")
      continue
    fi
    value=${line#* }
    # --form is a form's name whatever the table says of it.
    if [[ $name == --form ]]; then
      offers+=("${name}=:${value}:{_kestrune_cli_sections Form}")
    else
      case $value in
        PATH | FILE | OUT | DIR) offers+=("${name}=:${value}:_files") ;;
        *) offers+=("${name}=:${value}: ") ;;
      esac
    fi
  done
  for kind in ${=${(P)operands_var}}; do
    repeat=
    [[ $kind == *... ]] && repeat='*' kind=${kind%...}
    case $kind in
      FILE) offers+=("${repeat}:${kind}:_files") ;;
      ACCOUNT) offers+=("${repeat}:${kind}:{_kestrune_cli_sections Account}") ;;
      [a-z]*) offers+=("${repeat}:${kind}:(${kind})") ;;
      *) offers+=("${repeat}:${kind}: ") ;;
    esac
  done
  _arguments -S $offers
}

local _kestrune_cli_program=${words[1]}
if (( CURRENT == 2 )); then
  compadd -- ${=_kestrune_cli_commands} --help --version
else
  local _kestrune_cli_name=${words[2]}
  shift words
  (( CURRENT-- ))
  _kestrune_cli_command $_kestrune_cli_name
fi
