#!/usr/bin/env bash
# Installs everything Tovira needs to build, run and test on Debian 12.
# Safe to run again: it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config clang-format
  libwebkit2gtk-4.1-dev libgtk-3-dev libcurl4-openssl-dev libssl-dev
  nlohmann-json3-dev libsecret-1-dev libarchive-dev libicu-dev
  libpoppler-cpp-dev libpugixml-dev poppler-utils qpdf
  libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev
  chromium
  xvfb xauth x11-utils xdotool imagemagick
  dbus dbus-x11 gnome-keyring libglib2.0-bin curl python3
  clang libclang-rt-14-dev
  dpkg-dev desktop-file-utils appstream lintian librsvg2-bin
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js may come from another packaging that bundles npm (and conflicts
# with Debian's npm package): judge it by its commands.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y "${missing[@]}"
fi

# Front-end packages (the fonts, the browser driver) from the committed lock.
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
