#!/usr/bin/env bash
# Installs everything Tovira needs to build, run and test on Debian 12.
# Safe to run again: it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config clang-format
  libwebkit2gtk-4.1-dev libgtk-3-dev libcurl4-openssl-dev libssl-dev
  nlohmann-json3-dev libsecret-1-dev libarchive-dev libicu-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev
  nodejs npm chromium
  xvfb xauth x11-utils xdotool imagemagick
  dbus dbus-x11 gnome-keyring curl
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Front-end packages (the fonts, the browser driver) from the committed lock.
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
