#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB) in build-package/ and checks it with lintian.
# Usage: scripts/package.sh   → build-package/ftp-kestrava_<version>_<arch>.deb
# Installing it: sudo apt install ./build-package/ftp-kestrava_*.deb
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-package"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DKESTRAVA_TESTS=OFF
(cd "$build" && cpack -G DEB)
deb="$(ls -t "$build"/ftp-kestrava_*.deb | head -n 1)"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
# Errors fail the script; warnings and notes are shown.
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "Paket: $deb"
