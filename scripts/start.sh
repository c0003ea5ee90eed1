#!/usr/bin/env bash
# Sets up, builds and starts FTP-Kestrava. Extra arguments go to the program, e.g.
#   scripts/start.sh --headless ~/Meine.FtpKV
# Without a display and without arguments it runs a demonstration with a local FTP server.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build" -DKESTRAVA_TESTS=OFF
program="$root/build/src/app/ftp-kestrava"
if [ "$#" -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No display: show the main job with a local FTP server of its own.
  bash "$root/scripts/demo.sh" "$program"
  echo
  echo "Kein Bildschirm (DISPLAY) gefunden. Ohne Desktop läuft FTP-Kestrava so:"
  echo "  $program --einrichten EINSTELLUNGSDATEI      # Einstellungen anlegen"
  echo "  $program --headless EINSTELLUNGSDATEI        # überwachen"
  exit 0
fi
exec "$program" "$@"
