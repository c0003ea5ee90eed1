#!/usr/bin/env bash
# Installs every package the build, the program and the tests need (Debian 12). Run as root
# or with sudo available.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libcurl4-openssl-dev libssl-dev libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-svg-dev qt6-translations-l10n libgl-dev
  python3 python3-pyftpdlib vsftpd openssh-server openssh-client openssl
  xvfb xauth x11-apps imagemagick hyperfine locales
  desktop-file-utils lintian dpkg-dev man-db
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
# vsftpd is started by the tests on their own port; the packaged service is not needed.
if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet vsftpd 2>/dev/null; then
  $SUDO systemctl stop vsftpd || true
fi
# sshd likewise: the tests start their own on a free port with their own config and host key.
# Debian's package starts and enables its service on install. Only when this run installed it is
# it stopped again: a machine that already ran sshd (remote access) keeps it.
if [[ " ${missing[*]-} " == *" openssh-server "* ]] && command -v systemctl >/dev/null 2>&1; then
  $SUDO systemctl stop ssh >/dev/null 2>&1 || true
  $SUDO systemctl disable ssh >/dev/null 2>&1 || true
fi
# German locale for the date format of the log and for manual runs.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen 2>/dev/null || true
  $SUDO locale-gen >/dev/null 2>&1 || true
fi
