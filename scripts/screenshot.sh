#!/usr/bin/env bash
# Starts the desktop program on a virtual screen (Xvfb) with a fresh home folder, takes a picture
# and writes it to docs/.
# Usage: scripts/screenshot.sh [BUILD_DIR] [MODE]   (built with the window when the program is missing)
#   fenster        the main window as it first starts           -> docs/screenshot.png (default)
#   langer-ordner  the form with a long local folder            -> docs/screenshot-langer-ordner.png
#   fehler         the error box of a missing server folder with a long path, over the window, against
#                  the test FTP server on 127.0.0.1             -> docs/screenshot-fehler.png
#   alle           all three
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
mode="${2:-fenster}"
if [ "$mode" = alle ]; then
  for each in fenster langer-ordner fehler; do bash "$0" "$build" "$each"; done
  exit 0
fi
case "$mode" in
  fenster) picture="$root/docs/screenshot.png" ;;
  langer-ordner) picture="$root/docs/screenshot-langer-ordner.png" ;;
  fehler) picture="$root/docs/screenshot-fehler.png" ;;
  *) echo "Unbekannte Art: $mode (fenster, langer-ordner, fehler, alle)" >&2; exit 2 ;;
esac
program="$build/src/app/ftp-kestrava"
if [ ! -x "$program" ]; then
  bash "$root/scripts/build.sh" "$build" -DKESTRAVA_TESTS=OFF -DKESTRAVA_GUI=ON
fi

work="$(mktemp -d)"
home_link=""
xvfb_pid=""
program_pid=""
server_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  [ -n "$home_link" ] && rm -f "$home_link"
  rm -rf "$work"
}
trap cleanup EXIT

# The program keeps its settings and log beside itself: give it a folder of its own, so neither
# the build tree nor the real home folder is touched.
mkdir -p "$work/home/Meine Webs" "$work/program"
cp "$program" "$work/program/"
cp -r "$root/data/." "$work/program/"
# The default local folder is "$HOME/Meine Webs/": a short home name, as a user's would be, keeps
# the random temporary name out of the picture. Taken only when the name is free.
home="$work/home"
if ln -s "$work/home" /tmp/anna 2>/dev/null; then
  home_link=/tmp/anna
  home=/tmp/anna
fi
export HOME="$home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# Writes the program's default settings file as the program would: the eight fields in one
# scrambled value (key 0, no noise), then the list positions and check boxes.
write_settings() {  # server remote_dir user password local_folder watch
  /usr/bin/python3 - "$work/program/FTP-Kestrava.FtpKV" "$@" <<'PY'
import sys
path, server, remote, user, password, local, watch = sys.argv[1:]
fields = [server, remote, user, password, local, ".htm .html .txt", "", ".gif .jpg .png"]
plain = "".join(f + "\t" for f in fields).encode("utf-8")
scrambled = "".join("0%02X0" % b for b in plain) + "0000"
with open(path, "w", encoding="utf-8") as out:
    out.write("[Common]\nFTP=%s\nIntervall=0\nULcase=0\nConfDel=0\nSound=0\nPassiv=1\n"
              "Watch=%s\nNoSubDir=0\nIgnoreErrors=0\n" % (scrambled, watch))
PY
}

case "$mode" in
  langer-ordner)
    folder="$home/Meine Webs/Kunden/Müller und Partner Steuerberatung/Archiv 2024/Webseite Relaunch/htdocs/"
    mkdir -p "$folder"
    write_settings "ftp.mueller-partner.de" "/htdocs" "mueller" "geheim" "$folder" 0
    ;;
  fehler)
    mkdir -p "$work/ftp"
    /usr/bin/python3 "$root/scripts/test_ftp_server.py" --root "$work/ftp" --user anna --password geheim \
      >"$work/server.out" 2>&1 &
    server_pid=$!
    port=""
    for _ in $(seq 100); do
      port="$(awk '/^PORT / {print $2; exit}' "$work/server.out")"
      [ -n "$port" ] && break
      sleep 0.1
    done
    [ -n "$port" ] || { echo "Der Test-FTP-Server ist nicht gestartet:" >&2; cat "$work/server.out" >&2; exit 1; }
    write_settings "127.0.0.1:$port" \
      "/kunden/mueller-und-partner-steuerberatung/archiv-zweitausendvierundzwanzig/webseite-relaunch/htdocs" \
      anna geheim "$home/Meine Webs/" 1
    ;;
esac

display=":$(( 90 + RANDOM % 400 ))"
Xvfb "$display" -screen 0 800x500x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

"$work/program/ftp-kestrava" >"$work/program.log" 2>&1 &
program_pid=$!
window=""
for _ in $(seq 100); do
  window="$(xwininfo -root -tree 2>/dev/null | awk '/"FTP-Kestrava - \[/ {print $1; exit}')"
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "Das Programmfenster ist nicht erschienen:" >&2
  cat "$work/program.log" >&2
  exit 1
fi
sleep 1  # let the first paint finish
target="$window"
if [ "$mode" = fehler ]; then
  # A new page after the first look: the next poll uploads it into the missing folder.
  echo "<html></html>" >"$home/Meine Webs/index.htm"
  box=""
  for _ in $(seq 150); do
    for candidate in $(xwininfo -root -tree 2>/dev/null | awk '/"FTP-Kestrava": / {print $1}'); do
      xwininfo -id "$candidate" 2>/dev/null | grep -q IsViewable && box="$candidate"
    done
    [ -n "$box" ] && break
    sleep 0.1
  done
  if [ -z "$box" ]; then
    echo "Die Fehlermeldung ist nicht erschienen:" >&2
    cat "$work/program.log" >&2
    exit 1
  fi
  sleep 1
  target=root  # the box over the window it is centred on
fi
mkdir -p "$root/docs"
import -window "$target" "$picture"
echo "Bildschirmfoto: $picture"
