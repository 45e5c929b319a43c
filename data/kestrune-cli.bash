# What completes a word: a command first; then the command's options, the value an option takes
# (a file where a file goes, for --form the forms and for fetch the mail server accounts of the
# configuration file that this kestrune-cli would read), or the command's operand at that place.

# The NAMEs of the sections [KIND NAME] starting with the word being completed, from the program
# being completed (its folder decides its configuration file), or from the --ini given.
_kestrune_cli_sections()
{
    local kind=$1 cur=$2 ini=() i name
    for ((i = 2; i < ${#COMP_WORDS[@]}; i++)); do
        if [[ ${COMP_WORDS[i-1]} == --ini && ${COMP_WORDS[i]} != = ]]; then
            ini=(--ini "${COMP_WORDS[i]}")
        elif [[ ${COMP_WORDS[i-1]} == = && ${COMP_WORDS[i-2]} == --ini ]]; then
            ini=(--ini "${COMP_WORDS[i]}")
        fi
    done
    [[ ${ini[1]-} == "~/"* ]] && ini[1]=$HOME/${ini[1]#"~/"}
    local program=${COMP_WORDS[0]}
    [[ $program == "~/"* ]] && program=$HOME/${program#"~/"}
    compopt -o filenames 2>/dev/null  # quotes the spaces of a name
    while IFS= read -r name; do
        [[ $name == "$cur"* ]] && COMPREPLY+=("$name")
    done < <("$program" --ini-sections "$kind" "${ini[@]}" 2>/dev/null)
}

_kestrune_cli_files()
{
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$1")
}

# The name of the value the option takes (PATH, NAME ...), from the command's table; empty for a
# flag or an option the command does not have.
_kestrune_cli_value()
{
    local line
    while read -r line; do
        [[ ${line%% *} == "$2" && $line == *" "* ]] && echo "${line#* }" && return
    done <<<"$1"
}

_kestrune_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} option= i
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "$_kestrune_cli_commands --help --version" -- "$cur")
        return 0
    fi
    local command=${COMP_WORDS[1]}
    local options=_kestrune_cli_options_$command operands=_kestrune_cli_operands_$command
    [[ $command =~ ^[a-z]+$ && -n ${!operands-} ]] || return 0
    options=${!options} operands=${!operands}

    # The operands before the cursor: the words that are neither options nor their values; after
    # "--", every word. Bash splits "--ini=PATH" at "=" into "--ini", "=" and "PATH".
    local count=0 ended= word
    for ((i = 2; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -n $ended || $word != -?* ]]; then
            ((count++))
        elif [[ $word == -- ]]; then
            ended=1
        elif [[ ${COMP_WORDS[i+1]} == = ]]; then
            ((i + 2 == COMP_CWORD)) && option=$word  # the cursor is on this option's value
            ((i += 2))
        elif [[ -n $(_kestrune_cli_value "$options" "$word") ]]; then
            ((i + 1 == COMP_CWORD)) && option=$word
            ((i++))
        fi
    done
    if [[ -z $option && $cur == = ]]; then
        option=${COMP_WORDS[COMP_CWORD-1]} cur=
    fi

    if [[ -n $option ]]; then
        # --form is a form's name whatever the table says of it.
        [[ $option == --form ]] && _kestrune_cli_sections Form "$cur" && return 0
        case $(_kestrune_cli_value "$options" "$option") in
            PATH | FILE | OUT | DIR) _kestrune_cli_files "$cur" ;;
        esac
        return 0
    fi
    if [[ -z $ended && $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(while read -r word; do echo "${word%% *}"; done <<<"$options")" -- "$cur")
        return 0
    fi
    local kinds
    read -ra kinds <<<"$operands"
    local kind=${kinds[count]-}
    [[ -z $kind && ${kinds[-1]} == *... ]] && kind=${kinds[-1]}
    case ${kind%...} in
        FILE) _kestrune_cli_files "$cur" ;;
        ACCOUNT) _kestrune_cli_sections Account "$cur" ;;
        [a-z]*) mapfile -t COMPREPLY < <(compgen -W "$kind" -- "$cur") ;;
    esac
    return 0
}

complete -F _kestrune_cli kestrune-cli
