# Asks zsh's own completion system, in an interactive zsh on a pseudo-terminal (zpty), to
# complete a line, and writes every match it offered to OUT, one a line.
# zsh -f zsh_complete.zsh FPATH-FOLDER OUT LINE
zmodload zsh/zpty || exit 1
fp=$1 out=$2 line=$3
zpty z zsh -f -i
zpty -w z "PS1='' PROMPT='' RPROMPT=''; fpath=(${(q)fp} \$fpath); autoload -Uz compinit; compinit -u -D"
# (Ctrl+U, not Ctrl+C, clears the line afterwards: a signal would cut the completion short.)
# Every match that reaches compadd is noted, then offered as ever.
zpty -w z "compadd() { local -a hits; builtin compadd -O hits \"\$@\"; print -rl -- \$hits >> ${(q)out}; builtin compadd \"\$@\"; }"
zpty -w z "zstyle ':completion:*' menu no; LISTMAX=10000; print -r -- ready > ${(q)out}.ready"
for i in {1..100}; do [[ -e $out.ready ]] && break; sleep 0.05; done
: > $out
zpty -w -n z "$line"$'\t'
# Input waiting behind the Tab would make zsh cut its completion short.
sleep 0.4
zpty -w z $'\x15'"print -r -- done > ${(q)out}.done"
for i in {1..100}; do [[ -e $out.done ]] && break; sleep 0.05; done
zpty -d z
rm -f $out.ready $out.done
