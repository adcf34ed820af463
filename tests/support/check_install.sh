#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and checks what a desktop reads:
# the desktop entry, the AppStream metadata, the MIME package, the icons, the
# manual pages and the bash completion.
#   check_install.sh BUILD_DIR
set -euo pipefail
build=$1
for tool in desktop-file-validate appstreamcli update-mime-database man; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null
share=$dest/usr/share
id=org.vorlith.Vorlith
fail() { echo "FAIL: $*"; exit 1; }

for f in usr/bin/vorlith usr/bin/vorlith-cli; do
  [ -x "$dest/$f" ] || fail "$f was not installed"
done
desktop-file-validate "$share/applications/$id.desktop" || fail "desktop entry"
appstreamcli validate --no-net --pedantic "$share/metainfo/$id.metainfo.xml" || fail "metainfo"

# The MIME package compiles, and .dll files get the type the desktop entry names.
mkdir -p "$dest/mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$share/mime/packages/$id.xml" "$dest/mime/packages/"
update-mime-database "$dest/mime" >/dev/null 2>&1 || fail "MIME package"
grep -q '^application/x-msdownload:\*\.dll$' "$dest/mime/globs" || fail "*.dll is not application/x-msdownload"
for type in $(sed -n 's/^MimeType=//p' "$share/applications/$id.desktop" | tr ';' ' '); do
  grep -q "^$type\$" "$dest/mime/types" || grep -q "^$type " "$dest/mime/aliases" ||
    fail "the desktop entry names $type, which no MIME database knows"
done

[ -f "$share/icons/hicolor/scalable/apps/$id.svg" ] || fail "scalable icon"
for size in 16 22 24 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -f "$png" ] || fail "$png"
  # The PNG's own header says its size.
  [ "$(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')" = "${size}x${size}" ] || fail "$png is not ${size}x${size}"
done

# Manual pages render without warnings and name every command.
for page in vorlith vorlith-cli; do
  gz=$share/man/man1/$page.1.gz
  [ -f "$gz" ] || fail "$gz"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=100 man --warnings -l "$gz" 2>"$dest/warnings")
  [ ! -s "$dest/warnings" ] || { cat "$dest/warnings"; fail "$page.1 has warnings"; }
  [ -n "$text" ] || fail "$page.1 is empty"
done
commands=$("$build/cli/vorlith-cli" --help | sed -n 's/^  vorlith-cli \([a-z][a-z-]*\).*/\1/p' | sort -u)
man_text=$(MANWIDTH=200 man -l "$share/man/man1/vorlith-cli.1.gz" 2>/dev/null)
completion=$share/bash-completion/completions/vorlith-cli
bash -n "$completion" || fail "bash completion syntax"
for c in $commands; do
  grep -qw -- "$c" <<<"$man_text" || fail "vorlith-cli.1 does not describe $c"
  grep -q "$c" "$completion" || fail "the bash completion does not know $c"
done
[ -f "$share/doc/vorlith/copyright" ] || fail "copyright file"

# The crypto module lies where the installed programs look for it.
[ -n "$(find "$dest/usr/lib" -name libvorlith-crypto.so)" ] || fail "the crypto module was not installed"
"$dest/usr/bin/vorlith-cli" hashes "$(dirname "$0")/../fixtures/bin/hello64.exe" >/dev/null ||
  fail "the installed vorlith-cli cannot load its crypto module"
echo "install OK"
