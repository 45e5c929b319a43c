# What completes a word: a command first; then the command's options, the value an option takes
# (a file where a file goes, for --form the forms and for fetch the mail server accounts of the
# configuration file that this kestrune-cli would read), or the command's operand at that place.

# The command given, when there is one.
function __kestrune_cli_command
    set -l tokens (commandline -opc)
    set -q tokens[2]; and echo $tokens[2]
end

function __kestrune_cli_needs_command
    test (count (commandline -opc)) -eq 1
end

# The kind of the operand being completed (FILE, ACCOUNT, a word): the words before it that are
# neither options nor their values are counted; after "--", every word.
function __kestrune_cli_operand --argument-names command
    set -l options_var __kestrune_cli_options_$command
    set -l operands_var __kestrune_cli_operands_$command
    set -q $operands_var; or return
    set -l kinds (string split ' ' -- $$operands_var)
    set -l valued (string match -r -- '^\S+(?= )' $$options_var)
    set -l tokens (commandline -opc)
    set -e tokens[1..2]  # the program and the command
    set -l count 0
    set -l skip 0
    set -l ended 0
    for token in $tokens
        if test $skip -eq 1
            set skip 0
        else if test $ended -eq 1; or not string match -qr -- '^-.' $token
            set count (math $count + 1)
        else if test "$token" = --
            set ended 1
        else if contains -- $token $valued
            set skip 1
        end
    end
    set -l kind $kinds[(math $count + 1)]
    if test -z "$kind"; and string match -q -- '*...' $kinds[-1]
        set kind $kinds[-1]
    end
    string replace -- '...' '' $kind
end

# The NAMEs of the sections [KIND NAME] of the configuration file of the program being completed
# (its folder decides which), or of the --ini given.
function __kestrune_cli_sections --argument-names kind
    set -l tokens (commandline -opc)
    set -l ini
    for i in (seq 2 (count $tokens))
        if test "$tokens[$i]" = --ini; and set -q tokens[(math $i + 1)]
            set ini --ini $tokens[(math $i + 1)]
        else if string match -q -- '--ini=*' $tokens[$i]
            set ini --ini (string replace -- '--ini=' '' $tokens[$i])
        end
    end
    $tokens[1] --ini-sections $kind $ini 2>/dev/null
end

complete -c kestrune-cli -f
complete -c kestrune-cli -n __kestrune_cli_needs_command -a "$__kestrune_cli_commands"
complete -c kestrune-cli -n __kestrune_cli_needs_command -l help -l version
for command in $__kestrune_cli_commands
    set -l here "test \"\$(__kestrune_cli_command)\" = $command"
    set -l options_var __kestrune_cli_options_$command
    for line in $$options_var
        set -l parts (string split -m 1 ' ' -- $line)
        set -l name (string replace -- '--' '' $parts[1])
        if not set -q parts[2]
            complete -c kestrune-cli -n $here -l $name
        else if test $name = form
            complete -c kestrune-cli -n $here -l $name -x -a '(__kestrune_cli_sections Form)'
        else if contains -- $parts[2] PATH FILE OUT DIR
            complete -c kestrune-cli -n $here -l $name -r -F
        else
            complete -c kestrune-cli -n $here -l $name -x
        end
    end
    set -l operands_var __kestrune_cli_operands_$command
    for kind in (string split ' ' -- (string replace -a -- '...' '' $$operands_var) | sort -u)
        set -l at "$here; and test \"\$(__kestrune_cli_operand $command)\" = $kind"
        if test $kind = FILE
            complete -c kestrune-cli -n $at -F
        else if test $kind = ACCOUNT
            complete -c kestrune-cli -n $at -a '(__kestrune_cli_sections Account)'
        else if string match -qr -- '^[a-z]+$' $kind
            # A word in lower case is offered as it stands.
            complete -c kestrune-cli -n $at -a $kind
        end
    end
end
