#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The systemd user units as built: systemd-analyze verify takes them without a word, and the
# command each runs, as systemd would start it for an instance, fetches an account (Dovecot on
# 127.0.0.1, its password from PasswordCommand) and watches a folder, each ending cleanly on SIGTERM.
#   systemd_units_test.sh BUILD SOURCE
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
cli=$build/bin/kestrune-cli
work=$(mktemp -d)
chmod 755 "$work"  # Dovecot's mail processes run as another user when the test runs as root
dovecot="$source/tests/imap/dovecot_server.sh"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  bash "$dovecot" stop "$work/dovecot" || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

# The units, naming the program of this build; one instance of each to verify.
mkdir -p "$work/units" "$work/runtime" "$work/home"
chmod 700 "$work/runtime"
folder="$work/forms in/new mail"
mkdir -p "$folder"
watch_instance="kestrune-watch@$(systemd-escape --path "$folder").service"
for unit in kestrune-fetch@.service kestrune-watch@.service; do
  sed "s|^ExecStart=[^ ]*/kestrune-cli |ExecStart=$cli |" "$build/share/systemd/user/$unit" > "$work/units/$unit"
done
cp "$work/units/kestrune-fetch@.service" "$work/units/kestrune-fetch@Orders.service"
cp "$work/units/kestrune-watch@.service" "$work/units/$watch_instance"
for unit in "kestrune-fetch@Orders.service" "$watch_instance"; do
  said=$(XDG_RUNTIME_DIR="$work/runtime" systemd-analyze verify --user --man=no "$work/units/$unit" 2>&1) ||
    fail "systemd-analyze verify $unit: $said"
  [ -z "$said" ] || fail "systemd-analyze verify $unit said: $said"
done
grep -q '^Restart=on-failure$' "$work/units/kestrune-fetch@.service" || fail "the fetch unit is not restarted on failure"

# The command of a unit for an instance, its specifiers and environment put in as systemd does
# (%I the unescaped instance, %f the unescaped instance as a path), as words one a line.
command_of() {
  local unit=$1 instance=$2 line
  line=$(sed -n 's/^ExecStart=//p' "$work/units/$unit")
  local path
  path=$(systemd-escape --unescape --path "$instance")
  local export_name
  export_name=$(sed -n 's/^Environment=KESTRUNE_WATCH_EXPORT=//p' "$work/units/$unit")
  line=${line//'${KESTRUNE_WATCH_EXPORT}'/$export_name}
  set -f
  for word in $line; do
    case "$word" in
      %I) printf '%s\n' "$(systemd-escape --unescape "$instance")" ;;
      %f) printf '%s\n' "$path" ;;
      *) printf '%s\n' "$word" ;;
    esac
  done
}
# Waits up to 20 seconds for a file to hold a line.
wait_for_line() {
  for _ in $(seq 1 200); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# The fetch unit for the account Orders, on a Dovecot of the test's.
port=$(bash "$dovecot" start "$work/dovecot")
cp "$source/tests/fixtures/mail/base64.eml" "$work/dovecot/mail/kestrune/Maildir/new/1.test.eml"
cat > "$work/home/kestrune.ini" <<INI
[SingleParse]
EndTag=
[Account Orders]
Server=127.0.0.1
Port=$port
User=kestrune
TrustedKey=$(cat "$work/dovecot/key-pin")
PasswordCommand=echo secret
Export=Orders.txt
INI
mapfile -t words < <(command_of kestrune-fetch@.service Orders)
KESTRUNE_HOME="$work/home" "${words[@]}" 2> "$work/fetch.err" &
pids+=($!)
wait_for_line "$work/home/Orders.txt" || fail "the fetch unit's command exported nothing: $(cat "$work/fetch.err")"
kill -TERM "${pids[0]}"
wait "${pids[0]}" || fail "the fetch unit's command did not end cleanly on SIGTERM: $(cat "$work/fetch.err")"

# Started for an account that cannot log in, it fails, said on standard error (the journal),
# so that systemd restarts it.
sed -i 's/^PasswordCommand=.*/PasswordCommand=false/' "$work/home/kestrune.ini"
if KESTRUNE_HOME="$work/home" timeout 20 "${words[@]}" 2> "$work/fetch.err" & then
  pid=$!
  sleep 3
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" || true
fi
grep -q 'PasswordCommand: false failed' "$work/fetch.err" || fail "a failing fetch said nothing: $(cat "$work/fetch.err")"

# The watch unit for a folder whose path has blanks: a message arriving is exported.
instance=${watch_instance#kestrune-watch@}
mapfile -t words < <(command_of kestrune-watch@.service "${instance%.service}")
[ "${words[-1]}" = "$folder" ] || fail "the watch unit watches ${words[-1]}, not $folder"
KESTRUNE_HOME="$work/home" "${words[@]}" 2> "$work/watch.err" &
pids+=($!)
sleep 1
printf 'item=Chair\ncity=Lyon\n' > "$folder/.1.eml.tmp"
mv "$folder/.1.eml.tmp" "$folder/1.eml"
wait_for_line "$work/home/Responses.txt" || fail "the watch unit's command exported nothing: $(cat "$work/watch.err")"
kill -TERM "${pids[1]}"
wait "${pids[1]}" || fail "the watch unit's command did not end cleanly on SIGTERM: $(cat "$work/watch.err")"
echo "systemd units ok"
