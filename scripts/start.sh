#!/usr/bin/env bash
# Sets up, builds and starts FTP-Kestrava. Extra arguments go to the program, e.g.
#   scripts/start.sh --headless ~/Meine.FtpKV
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build" -DKESTRAVA_TESTS=OFF
program="$root/build/src/app/ftp-kestrava"
if [ "$#" -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Kein Bildschirm (DISPLAY) gefunden. Ohne Desktop läuft FTP-Kestrava so:"
  echo "  $program --headless [EINSTELLUNGSDATEI]"
  echo "oder mit einem virtuellen Bildschirm:"
  echo "  xvfb-run -a $program"
  exit 0
fi
exec "$program" "$@"
