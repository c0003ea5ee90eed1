#!/usr/bin/env bash
# Shows FTP-Kestrava at work without a display: starts a local FTP server of its own (pyftpdlib on
# 127.0.0.1, a free port, a temporary folder), writes a demo settings file with --einrichten, runs
# --headless on a demo folder while it creates, changes and deletes a few files, shows the log
# lines as they happen and the server's folder at the end, then stops everything it started
# (also on Ctrl-C).
# Usage: scripts/demo.sh PROGRAM
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="${1:-$root/build/src/app/ftp-kestrava}"
work="$(mktemp -d "${TMPDIR:-/tmp}/ftp-kestrava-demo.XXXXXX")"
server_pid=""
program_pid=""

cleanup() {
  trap - EXIT INT TERM
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'echo; echo "Abgebrochen."; exit 130' INT TERM

say() { printf '\n\033[1m== %s\033[0m\n' "$*"; }

mkdir -p "$work/server" "$work/webseite" "$work/programm"
# A copy of the program in a folder of its own: its log and lock stay in the demo folder.
cp "$program" "$work/programm/"
cp -r "$root/data/hilfe" "$root"/data/*.WAV "$work/programm/"
password="demo $(date +%s)"

say "Lokaler FTP-Server (pyftpdlib) wird gestartet"
/usr/bin/python3 "$root/scripts/test_ftp_server.py" --root "$work/server" --user demo --password "$password" \
  > "$work/server.out" 2> "$work/server.err" &
server_pid=$!
port=""
for _ in $(seq 100); do
  port="$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$work/server.out")"
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "Der FTP-Server ist nicht gestartet:" >&2
  cat "$work/server.err" >&2
  exit 1
fi
echo "ftp://127.0.0.1:$port/ – Benutzer demo, Ordner $work/server"
# The server side of the demo site, subfolder included.
mkdir -p "$work/server/web/bilder"

settings="$work/programm/Demo.FtpKV"
say "Einstellungsdatei anlegen: ftp-kestrava --einrichten"
echo "ftp-kestrava --einrichten $settings Server=127.0.0.1:$port Verzeichnis=/web Benutzer=demo Lokal=$work/webseite Intervall=sofort Passiv=ja Ignorieren=\\entwurf   (Kennwort über die Standardeingabe)"
printf '%s\n' "$password" | "$work/programm/ftp-kestrava" --einrichten "$settings" \
  "Server=127.0.0.1:$port" Verzeichnis=/web Benutzer=demo "Lokal=$work/webseite" Intervall=sofort Passiv=ja \
  'Ignorieren=\entwurf'

echo "<h1>Willkommen</h1>" > "$work/webseite/index.htm"
say "Überwachung ohne Fenster: ftp-kestrava --headless (Protokollzeilen erscheinen, sobald sie entstehen)"
"$work/programm/ftp-kestrava" --headless "$settings" &
program_pid=$!
sleep 2

step() {
  say "$1"
  shift
  "$@"
  sleep 4
}
step "Neue Seite und Bild anlegen" bash -c "echo '<p>Neu</p>' > '$work/webseite/neu.htm'; mkdir -p '$work/webseite/bilder'; printf 'GIF89a' > '$work/webseite/bilder/logo.gif'"
step "Startseite ändern" bash -c "echo '<h1>Willkommen zurück</h1>' > '$work/webseite/index.htm'"
step "Entwurf anlegen (wird ignoriert)" bash -c "mkdir -p '$work/webseite/entwurf'; echo x > '$work/webseite/entwurf/geheim.htm'"
step "Neue Seite löschen" rm "$work/webseite/neu.htm"

if kill -0 "$program_pid" 2>/dev/null; then
  say "Programm beenden (SIGTERM)"
  kill -TERM "$program_pid"
fi
status=0
wait "$program_pid" || status=$?
program_pid=""
echo "Rückgabewert: $status"

say "Ordner auf dem Server"
(cd "$work/server" && find . -type f | sort | sed 's|^\./|  |')
say "Ende der Vorführung; alles Gestartete ist beendet, der Demo-Ordner wird gelöscht."
