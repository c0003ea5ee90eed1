#!/usr/bin/env bash
# Installs the build into a temporary staging folder (DESTDIR) and checks the installed layout:
# every file in its place, a clean desktop entry and manual page, the service unit, and an
# installed program that finds its help page and sound cues.
# Usage: install_test.sh CMAKE BUILD_DIR WITH_GUI(ON/OFF)
set -euo pipefail
cmake_command="$1"
build="$2"
with_gui="$3"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
failures=0
fail() { echo "FEHLER: $*" >&2; failures=$((failures + 1)); }

DESTDIR="$stage" "$cmake_command" --install "$build" --prefix /usr >/dev/null
root="$stage/usr"

expected=(bin/ftp-kestrava share/ftp-kestrava/hilfe/index.html share/ftp-kestrava/hit.WAV share/ftp-kestrava/upl.WAV
  share/ftp-kestrava/del.WAV share/ftp-kestrava/err.WAV share/man/man1/ftp-kestrava.1.gz
  lib/systemd/user/ftp-kestrava@.service share/doc/ftp-kestrava/copyright share/doc/ftp-kestrava/changelog.gz)
if [ "$with_gui" = ON ]; then
  expected+=(share/applications/ftp-kestrava.desktop share/icons/hicolor/scalable/apps/ftp-kestrava.svg)
fi
for file in "${expected[@]}"; do
  [ -f "$root/$file" ] || fail "$file fehlt"
done
[ -e "$root/share/ftp-kestrava/linux" ] && fail "data/linux gehört nicht in share/ftp-kestrava"

if [ "$with_gui" = ON ]; then
  if command -v desktop-file-validate >/dev/null; then
    out="$(desktop-file-validate "$root/share/applications/ftp-kestrava.desktop" 2>&1)" || fail "desktop-file-validate: $out"
    [ -z "$out" ] || fail "desktop-file-validate meldet: $out"
  else
    fail "desktop-file-validate fehlt (scripts/setup.sh installiert desktop-file-utils)"
  fi
  grep -q '^Icon=ftp-kestrava$' "$root/share/applications/ftp-kestrava.desktop" || fail "Icon fehlt im Desktop-Eintrag"
fi

warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/share/man/man1/ftp-kestrava.1.gz" 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "Handbuchseite: $warnings"
LC_ALL=C.UTF-8 man -l "$root/share/man/man1/ftp-kestrava.1.gz" 2>/dev/null | grep -q "RÜCKGABEWERTE" || fail "Handbuchseite unlesbar"

unit="$root/lib/systemd/user/ftp-kestrava@.service"
grep -qx 'ExecStart=/usr/bin/ftp-kestrava --headless %E/FTP-Kestrava/%i.FtpKV' "$unit" || fail "ExecStart"
grep -qx 'Restart=on-failure' "$unit" || fail "Restart"
grep -qx 'RestartPreventExitStatus=2' "$unit" || fail "RestartPreventExitStatus"

# The installed program, without a display and with a home of its own, finds its data beside bin/.
home="$stage/home"
mkdir -p "$home"
report="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$home" XDG_DATA_HOME="$home/.local/share" \
  "$root/bin/ftp-kestrava" --version)" || fail "--version endet nicht mit Status 0"
echo "$report"
grep -qx "Hilfe: $root/share/ftp-kestrava/hilfe/index.html" <<<"$report" || fail "Hilfe nicht gefunden"
for cue in hit upl del err; do
  grep -q "$root/share/ftp-kestrava/$cue.WAV" <<<"$report" || fail "Klang $cue nicht gefunden"
done
env -u DISPLAY HOME="$home" "$root/bin/ftp-kestrava" --help | grep -q -- '--einrichten' || fail "--help"

if [ "$failures" -ne 0 ]; then
  echo "$failures Fehler" >&2
  exit 1
fi
echo "Installation in Ordnung."
