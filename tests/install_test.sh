#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs into a temporary prefix and checks what a desktop needs to find the program, and that
# the installed programs keep their files in the user's XDG folders whoever runs them (root, who
# can write to the prefix, and an ordinary user), never in the prefix.
set -euo pipefail
build="$1"
prefix=$(mktemp -d)
homes=$(mktemp -d)
trap 'rm -rf "$prefix" "$homes"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/kestrune bin/kestrune-cli lib/kestrune/kestrune-cli-qt lib/kestrune/libkestrune_mime.so lib/kestrune/libkestrune_html.so \
         share/kestrune/kestrune.hlp share/applications/io.github.kestrune.kestrune.desktop \
         share/metainfo/io.github.kestrune.kestrune.metainfo.xml share/icons/hicolor/scalable/apps/kestrune.svg \
         share/man/man1/kestrune-cli.1.gz share/man/man5/kestrune.ini.5.gz \
         share/bash-completion/completions/kestrune-cli share/zsh/vendor-completions/_kestrune-cli \
         share/fish/vendor_completions.d/kestrune-cli.fish lib/systemd/user/kestrune-fetch@.service \
         lib/systemd/user/kestrune-watch@.service; do
  [ -e "$prefix/$f" ] || fail "missing after install: $f"
done
[ ! -e "$prefix/bin/kestrune-cli-qt" ] || fail "kestrune-cli-qt, an internal helper, is on the PATH"
desktop="$prefix/share/applications/io.github.kestrune.kestrune.desktop"
grep -q '^Exec=kestrune %f$' "$desktop" || fail "Exec of the desktop entry"
grep -q '^Icon=kestrune$' "$desktop" || fail "Icon of the desktop entry"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi

# run USER HOME COMMAND...: the installed kestrune-cli as USER ("" for the one running this), with
# HOME and nothing of XDG or KESTRUNE_HOME set.
run() {
  local user="$1" home="$2"; shift 2
  local as=()
  [ -z "$user" ] || as=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups)
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u KESTRUNE_HOME HOME="$home" "${as[@]}" "$prefix/bin/kestrune-cli" "$@"
}

# check USER: exports, the configuration file and the Qt twin (print) as that user.
check() {
  local user="$1" home="$homes/${1:-self}"
  mkdir -p "$home"
  printf 'item=a&city=b' > "$home/mail.eml"
  printf 'From: a@example.com\nContent-Transfer-Encoding: base64\n\naXRlbT1hJmNpdHk9Yg==\n' > "$home/mime.eml"
  [ -z "$user" ] || chown -R "$user" "$home"
  run "$user" "$home" parse --export out.txt "$home/mail.eml" || fail "${user:-$(id -un)}: parse --export"
  [ -s "$home/.local/share/kestrune/out.txt" ] || fail "${user:-$(id -un)}: the export is not in ~/.local/share/kestrune"
  [ -d "$home/.config/kestrune" ] || fail "${user:-$(id -un)}: no ~/.config/kestrune"
  out=$(run "$user" "$home" parse "$home/mime.eml" 2>&1)
  [ "$out" = $'"a","b"\r' ] || fail "${user:-$(id -un)}: the installed kestrune-cli did not decode a MIME message: $out"
  run "$user" "$home" print "$home/.local/share/kestrune/out.txt" --pdf - > "$home/out.pdf" ||
    fail "${user:-$(id -un)}: print, run in the installed kestrune-cli-qt"
  [ "$(head -c 5 "$home/out.pdf")" = "%PDF-" ] || fail "${user:-$(id -un)}: print --pdf - wrote no PDF"
}
check ""
if [ "$(id -u)" -eq 0 ]; then
  # Root can write to the prefix, and still keeps nothing there.
  chmod 755 "$prefix" "$homes"
  check nobody
fi
stray=$(find "$prefix" -name 'kestrune.ini' -o -name '*.txt' -o -name '*.idx' -o -name Mail)
[ -z "$stray" ] || fail "files kept in the prefix: $stray"
echo "install layout ok"
