# What completes a word: a command first; then the command's options, the value an option takes
# (a file where a file goes, for --form the forms and for fetch the mail server accounts of the
# configuration file that this kestrune-cli would read), or the command's operands.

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

_kestrune_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} option= i
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "$_kestrune_cli_commands --help --version" -- "$cur")
        return
    fi
    local command=${COMP_WORDS[1]}
    local options=_kestrune_cli_options_$command operand=_kestrune_cli_operand_$command
    [[ $command =~ ^[a-z]+$ && -n ${!operand-} ]] || return 0
    options=${!options} operand=${!operand}

    # Bash splits "--ini=PATH" at "=": the value then follows the option and a word "=".
    if [[ $cur == = ]]; then
        option=${COMP_WORDS[COMP_CWORD-1]} cur=
    elif [[ ${COMP_WORDS[COMP_CWORD-1]} == = ]]; then
        option=${COMP_WORDS[COMP_CWORD-2]}
    elif [[ ${COMP_WORDS[COMP_CWORD-1]} == -?* ]]; then
        option=${COMP_WORDS[COMP_CWORD-1]}
    fi
    # After "--" every word is an operand.
    for ((i = 2; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && option= && break
    done
    # --form is a form's name whatever the table says of it.
    if [[ $option == --form ]]; then
        _kestrune_cli_sections Form "$cur"
        return 0
    fi
    local line value=
    if [[ -n $option ]]; then
        while read -r line; do
            [[ ${line%% *} == "$option" && $line == *" "* ]] && value=${line#* }
        done <<<"$options"
    fi
    if [[ -n $value ]]; then
        case $value in
            PATH | FILE | OUT | DIR) _kestrune_cli_files "$cur" ;;
        esac
        return 0
    fi
    if [[ $cur == -* && $i -eq $COMP_CWORD ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(while read -r line; do echo "${line%% *}"; done <<<"$options")" -- "$cur")
        return 0
    fi
    case $operand in
        ACCOUNT) _kestrune_cli_sections Account "$cur" ;;
        *) _kestrune_cli_files "$cur" ;;
    esac
}

complete -F _kestrune_cli kestrune-cli
