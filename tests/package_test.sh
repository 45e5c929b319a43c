#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian package with debhelper (scripts/package.sh), runs lintian on it, checks its
# control fields, contents and hardening, installs it with dpkg into a root of its own and runs what
# it holds (the programs as root and as a user, the manual pages, the desktop entry, the metainfo,
# the completions), then removes it. package_test.sh BUILD SOURCE VERSION (BUILD is not used: the
# package builds its programs itself)
set -euo pipefail
build="$1" source="$2" version="$3"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Every library the build needs (scripts/deps.sh) is a build dependency of the package too; the test
# frameworks only build the tests, which the package does not (dpkg-dev comes with build-essential).
for dev in $(grep -oE '\b[a-z0-9.+-]+-dev\b' "$source/scripts/deps.sh" | sort -u); do
  case $dev in libgtest-dev | libbenchmark-dev | dpkg-dev) continue ;; esac
  grep -qE "^ *(Build-Depends: *)?$dev\b" "$source/debian/control" || fail "debian/control does not build-depend on $dev"
done

# The package the Debian way: dpkg-buildpackage (debhelper) from a copy of the source tree.
bash "$source/scripts/package.sh" "$work/out" >"$work/package.log" 2>&1 ||
  { cat "$work/package.log"; fail "scripts/package.sh"; }
debs=("$work"/out/kestrune_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single package made: ${debs[*]}"
deb="${debs[0]}"

# lintian: no error and no warning; the informational and pedantic tags left are shown.
lintian --fail-on error,warning --info --display-info --pedantic "$work"/out/kestrune_*.changes \
  >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian"; }
grep -E '^[EWIPX]: ' "$work/lintian.log" || true

# Control fields: the project's version, dependencies found from the shared libraries.
info=$(dpkg-deb -I "$deb")
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kestrune ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), the project's is $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends=$(field Depends)
for library in libc6 libqt6widgets6 libqt6printsupport6 libgmime-3.0 libxlsxwriter libcurl4 libqt6keychain1; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
grep -q '^ Description: turn e-mailed web form responses into records$' <<<"$info" || fail "no description: $info"
grep -q '^  Web forms that send their responses by e-mail ("mailto" forms) leave a folder$' <<<"$info" ||
  fail "no long description: $info"

# Contents: what is installed, under /usr, and nothing of the build (no static libraries, headers).
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in usr/bin/kestrune usr/bin/kestrune-cli usr/lib/kestrune/kestrune-cli-qt usr/lib/kestrune/libkestrune_mime.so usr/lib/kestrune/libkestrune_html.so \
            usr/share/kestrune/kestrune.hlp usr/share/applications/io.github.kestrune.kestrune.desktop \
            usr/share/doc/kestrune/copyright usr/share/doc/kestrune/changelog.gz usr/share/doc/kestrune/NEWS.gz \
            usr/share/man/man5/kestrune.ini.5.gz usr/share/zsh/vendor-completions/_kestrune-cli \
            usr/share/fish/vendor_completions.d/kestrune-cli.fish \
            usr/share/icons/hicolor/scalable/apps/kestrune.svg \
            usr/share/metainfo/io.github.kestrune.kestrune.metainfo.xml \
            usr/share/man/man1/kestrune.1.gz usr/share/man/man1/kestrune-cli.1.gz \
            usr/share/bash-completion/completions/kestrune-cli; do
  grep -qx "\./$path" <<<"$contents" || fail "not in the package: /$path"
done
stray=$(grep -v -e '^\./$' -e '^\./usr/' <<<"$contents" || true)
[ -z "$stray" ] || fail "outside /usr: $stray"
! grep -E '\.(a|h|o)$|/include/|CMake' <<<"$contents" || fail "build files in the package"
! grep -q '^\./usr/bin/kestrune-cli-qt$' <<<"$contents" || fail "kestrune-cli-qt, an internal helper, is on the PATH"
! grep -qE '^ +(postinst|postrm|triggers)' <<<"$info" || fail "maintainer scripts or triggers (ldconfig) in the package: $info"

# Unpacked, the programs run: the MIME module is found beside them, the help needs no display.
# Installed by dpkg into a root of its own (the machine's own packages are left alone), with no
# maintainer script to run; removed at the end.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status"
dpkg_root=(dpkg --force-not-root --force-depends --log=/dev/null --instdir="$root" --admindir="$root/var/lib/dpkg")
"${dpkg_root[@]}" -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
ls "$root/var/lib/dpkg/info/" | grep -vE '^(kestrune\.(list|md5sums)|format)$' && fail "maintainer scripts in the package"

# Run from /usr/bin, as root and as an ordinary user: the files in the XDG folders of the one who
# runs it, nothing beside the programs.
printf 'item=a&city=b' > "$work/mail.eml"
chmod 755 "$work" && chmod 644 "$work/mail.eml"
for user in "$(id -un)" nobody; do
  [ "$user" = "$(id -un)" ] || [ "$(id -u)" -eq 0 ] || continue
  home="$work/home-$user"
  mkdir -p "$home" && chown "$user" "$home"
  as=(); [ "$user" = "$(id -un)" ] || as=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups)
  env -u KESTRUNE_HOME -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home" "${as[@]}" \
    "$root/usr/bin/kestrune-cli" parse --export out.txt "$work/mail.eml" || fail "$user: parse --export"
  [ -s "$home/.local/share/kestrune/out.txt" ] || fail "$user: the export is not in ~/.local/share/kestrune"
  [ -d "$home/.config/kestrune" ] || fail "$user: no ~/.config/kestrune"
done
! find "$root/usr" -name 'out.txt*' -o -name kestrune.ini | grep . || fail "files kept beside the programs"

export KESTRUNE_HOME="$work/home" LC_ALL=C.UTF-8
mkdir -p "$KESTRUNE_HOME"
[ "$("$root/usr/bin/kestrune-cli" --version | sed -n 1p)" = "kestrune-cli $version" ] || fail "kestrune-cli --version"

# The distribution's hardening: position-independent, full RELRO, stack protector, fortified calls.
for program in usr/bin/kestrune usr/bin/kestrune-cli usr/lib/kestrune/kestrune-cli-qt; do
  readelf -h "$root/$program" | grep -q 'Type: *DYN' || fail "$program is no PIE"
  readelf -d "$root/$program" | grep -q 'BIND_NOW' || fail "$program: no -z now"
  readelf -lW "$root/$program" | grep -q GNU_RELRO || fail "$program: no RELRO"
  symbols=$(readelf --dyn-syms -W "$root/$program")
  grep -q __stack_chk_fail <<<"$symbols" || fail "$program: no stack protector"
  grep -qE '__[a-z]+_chk' <<<"$symbols" || fail "$program: no fortified calls"
  ! readelf -S "$root/$program" | grep -q '\.debug_' || fail "$program is not stripped"
done
env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/kestrune" --help | grep -q '^Usage: kestrune' || fail "kestrune --help"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/kestrune" --version | sed -n 1p)" = "kestrune $version" ] ||
  fail "kestrune --version"
out=$("$root/usr/bin/kestrune-cli" parse --start-field item= "$source/examples/response.eml")
[ "$out" = $'"Garden Chair","New York","50% off","red ; blue"\r' ] || fail "parse of examples/response.eml: $out"
printf 'From: a@example.com\nContent-Transfer-Encoding: base64\n\naXRlbT1hJmNpdHk9Yg==\n' > "$work/mime.eml"
out=$("$root/usr/bin/kestrune-cli" parse "$work/mime.eml" 2>&1)
[ "$out" = $'"a","b"\r' ] || fail "a base64 message, decoded by the packaged MIME module: $out"
printf '"a","b"\r\n' > "$work/records.txt"
"$root/usr/bin/kestrune-cli" print "$work/records.txt" --pdf - > "$work/records.pdf" || fail "print, in the packaged kestrune-cli-qt"
[ "$(head -c 5 "$work/records.pdf")" = "%PDF-" ] || fail "print --pdf - wrote no PDF"

# The manual pages show without a warning, and say the files and the environment.
for page in kestrune kestrune-cli; do
  file="$root/usr/share/man/man1/$page.1.gz"
  warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man -l $page.1.gz warns: $warnings"
  text=$(MANWIDTH=80 man -l "$file" 2>/dev/null)
  for word in NAME SYNOPSIS FILES ENVIRONMENT KESTRUNE_HOME KESTRUNE_EDITOR Orders.txt.idx; do
    grep -q "$word" <<<"$text" || fail "$page(1) does not say $word"
  done
done
text=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/kestrune-cli.1.gz" 2>/dev/null)
for word in "kestrune-cli parse:" "kestrune-cli fetch:" --allow-duplicates --trust-key; do
  grep -q -- "$word" <<<"$text" || fail "kestrune-cli(1) does not say $word"
done

desktop-file-validate "$root/usr/share/applications/io.github.kestrune.kestrune.desktop" || fail "desktop-file-validate"
grep -qx 'MimeType=message/rfc822;application/mbox;' "$root/usr/share/applications/io.github.kestrune.kestrune.desktop" ||
  fail "the desktop entry opens no e-mail files and mailboxes"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/io.github.kestrune.kestrune.metainfo.xml" >"$work/as.log" 2>&1 ||
  { cat "$work/as.log"; fail "appstreamcli validate"; }
# One application id: the metainfo's, the desktop file's name, and the window's desktopFileName.
id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$root/usr/share/metainfo/io.github.kestrune.kestrune.metainfo.xml" | sed -n 1p)
[ -f "$root/usr/share/applications/$id.desktop" ] || fail "no desktop file named after the application id $id"
grep -qF "$id" "$root/usr/bin/kestrune" || fail "the window does not name its desktop file $id"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$root/usr/share/metainfo/io.github.kestrune.kestrune.metainfo.xml" ||
  fail "the metainfo names no project licence"
grep -q '<launchable type="desktop-id">io.github.kestrune.kestrune.desktop</launchable>' \
  "$root/usr/share/metainfo/io.github.kestrune.kestrune.metainfo.xml" || fail "the metainfo launches another desktop file"
# The screenshot the metainfo shows is the one kept in the repository.
screenshot=$(grep -o 'https://[^<]*/main/[^<]*\.png' "$root/usr/share/metainfo/io.github.kestrune.kestrune.metainfo.xml")
[ -f "$source/${screenshot#*/main/}" ] || fail "the metainfo's screenshot $screenshot is not in the repository"

bash "$source/tests/completion_test.sh" "$root/usr/share/bash-completion/completions/kestrune-cli" "$root/usr/bin/kestrune-cli" \
  "$root/usr/share/zsh/vendor-completions/_kestrune-cli" "$root/usr/share/fish/vendor_completions.d/kestrune-cli.fish" ||
  fail "the packaged completion"
# kestrune.ini(5): shown without a warning, every section and key.
page="$root/usr/share/man/man5/kestrune.ini.5.gz"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man -l kestrune.ini.5.gz warns: $warnings"
text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
for word in "[Settings]" DefaultDir FileTypes ExportFiles AllHeaders "[SingleParse]" LabelEnd EndTag Filler DateOption \
            StartField "[Recent]" File1 "[Form NAME]" EndMarker From To Subject Field1 Heading1 Export Database Table \
            Extras NewFields "[Account NAME]" Server Port Security User Folder SearchFrom SearchSubject MarkSeen MoveTo \
            WatchMinutes TrustedKey Layout Auth PasswordCommand TokenCommand OAuthProvider OAuthClientId \
            OAuthAuthorizeUrl OAuthTokenUrl OAuthScope EXAMPLES; do
  grep -qF -- "$word" <<<"$text" || fail "kestrune.ini(5) does not say $word"
done
text=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/kestrune-cli.1.gz" 2>/dev/null)
for word in "EXIT STATUS" EXAMPLES FILES ENVIRONMENT "kestrune.ini(5)"; do
  grep -qF -- "$word" <<<"$text" || fail "kestrune-cli(1) has no $word"
done

"${dpkg_root[@]}" -r kestrune >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r"; }
left=$(find "$root" -path "$root/var" -prune -o ! -type d -print)
[ -z "$left" ] || fail "left after removal: $left"
echo "package ok: $(basename "$deb")"
