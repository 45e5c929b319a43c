#!/usr/bin/env bash
# Installs into a temporary prefix and checks what a desktop needs to find the program.
set -euo pipefail
build="$1"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/kestrune bin/kestrune-cli bin/kestrune-cli-qt share/kestrune/kestrune.hlp share/applications/kestrune.desktop \
         share/icons/hicolor/scalable/apps/kestrune.svg lib/systemd/user/kestrune-fetch@.service \
         lib/systemd/user/kestrune-watch@.service; do
  [ -e "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
# The MIME decoder module, found from the installed programs.
[ -n "$(find "$prefix" -name libkestrune_mime.so)" ] || { echo "missing after install: libkestrune_mime.so"; exit 1; }
grep -q '^Exec=kestrune %f$' "$prefix/share/applications/kestrune.desktop"
grep -q '^Icon=kestrune$' "$prefix/share/applications/kestrune.desktop"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$prefix/share/applications/kestrune.desktop"; fi
# The installed command-line program runs, and keeps its files in the per-user folder when its own
# folder cannot be written (root can write everywhere, so only an ordinary user sees that).
home=$(mktemp -d)
printf 'item=a&city=b' > "$home/mail.eml"
out=$(HOME="$home" XDG_DATA_HOME= "$prefix/bin/kestrune-cli" parse --export out.txt "$home/mail.eml" && echo ok)
[ "$out" = ok ]
printf 'From: a@example.com\nContent-Transfer-Encoding: base64\n\naXRlbT1hJmNpdHk9Yg==\n' > "$home/mime.eml"
out=$(HOME="$home" XDG_DATA_HOME= "$prefix/bin/kestrune-cli" parse "$home/mime.eml" 2>&1)
[ "$out" = $'"a","b"\r' ] || { echo "installed kestrune-cli did not decode a MIME message: $out"; exit 1; }
if [ "$(id -u)" -ne 0 ]; then
  chmod a-w "$prefix/bin"
  HOME="$home" XDG_DATA_HOME= "$prefix/bin/kestrune-cli" parse --export out2.txt "$home/mail.eml"
  [ -s "$home/.local/share/kestrune/out2.txt" ] || { echo "export not in the per-user folder"; exit 1; }
  chmod u+w "$prefix/bin"
fi
rm -rf "$home"
echo "install layout ok"
