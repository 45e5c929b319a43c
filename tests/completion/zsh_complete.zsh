# Asks zsh's own completion system, in an interactive zsh on a pseudo-terminal (zpty), to
# complete a line, and writes every match it offered to OUT, one a line.
# zsh -f zsh_complete.zsh FPATH-FOLDER OUT LINE
zmodload zsh/zpty || exit 1
fp=$1 out=$2 line=$3
zpty z zsh -f -i
zpty -w z "PS1='' PROMPT='' RPROMPT=''; fpath=(${(q)fp} \$fpath); autoload -Uz compinit; compinit -u -D"
# Every match that reaches compadd is noted, then offered as ever.
zpty -w z "compadd() { local -a hits; builtin compadd -O hits \"\$@\"; print -rl -- \$hits >> ${(q)out}; builtin compadd \"\$@\"; }"
# Tab completes, then says that it is done: the completion is whole before anything else is typed.
zpty -w z "_tab() { zle complete-word; print -r -- done > ${(q)out}.done; }; zle -N _tab; bindkey '^I' _tab"
zpty -w z "zstyle ':completion:*' menu no; LISTMAX=10000; print -r -- ready > ${(q)out}.ready"
for i in {1..200}; do [[ -e $out.ready ]] && break; sleep 0.05; done
: > $out
zpty -w -n z "$line"$'\t'
for i in {1..200}; do [[ -e $out.done ]] && break; sleep 0.05; done
# Ctrl+U clears the line; the shell then ends.
zpty -w z $'\x15'"exit"
zpty -d z
[[ -e $out.done ]] || { print -u2 "zsh_complete.zsh: no completion of: $line"; exit 1; }
rm -f $out.ready $out.done
