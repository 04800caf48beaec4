#!/usr/bin/env bash
# Installs every system and npm package the project needs. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config ninja-build clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  nlohmann-json3-dev libsimdjson-dev libcurl4-openssl-dev libpulse-dev libbrotli-dev libasio-dev
  libgtest-dev libgmock-dev
  libsecret-1-dev gnome-keyring
  ffmpeg pulseaudio pulseaudio-utils sox
  # reads the clock of the web view's mock screen from a recording's frames
  tesseract-ocr
  xvfb xauth dbus dbus-daemon dbus-x11 libglib2.0-bin desktop-file-utils xdg-utils
  chromium fonts-dejavu-core fonts-noto-color-emoji
  brotli python3 python3-fonttools python3-brotli
  # the web view's media recorder (MP4 with x264) and the screen-capture portal's streams, and the
  # headers of the project's own GStreamer element
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-pipewire
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
)
# The machine's Node.js brings its own npm; fall back to Debian's where there is none.
command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -f package-lock.json ]; then
  [ -d node_modules ] && [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund
elif [ -f package.json ]; then
  npm install --no-audit --no-fund
fi
