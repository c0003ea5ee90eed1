#!/usr/bin/env bash
# Starts the desktop program on a virtual screen (Xvfb) with a fresh home folder, takes a picture
# of its window and writes it to docs/screenshot.png.
# Usage: scripts/screenshot.sh [BUILD_DIR]   (built with the window when the program is missing)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
program="$build/src/app/ftp-kestrava"
if [ ! -x "$program" ]; then
  bash "$root/scripts/build.sh" "$build" -DKESTRAVA_TESTS=OFF -DKESTRAVA_GUI=ON
fi

work="$(mktemp -d)"
home_link=""
xvfb_pid=""
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null || true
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
mkdir -p "$root/docs"
import -window "$window" "$root/docs/screenshot.png"
echo "Bildschirmfoto: $root/docs/screenshot.png"
