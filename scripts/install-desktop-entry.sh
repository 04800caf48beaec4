#!/usr/bin/env bash
# Registers the program as the handler of velmora:// links for the current user.
set -euo pipefail
cd "$(dirname "$0")/.."
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
cat > "$apps/velmora.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=VelmoraAI
Exec=$(pwd)/build/velmora %u
Terminal=false
Categories=AudioVideo;
MimeType=x-scheme-handler/velmora;
ENTRY
update-desktop-database "$apps" 2>/dev/null || true
xdg-mime default velmora.desktop x-scheme-handler/velmora 2>/dev/null || true
