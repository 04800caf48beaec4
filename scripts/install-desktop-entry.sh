#!/usr/bin/env bash
# Registers the program as the handler of velmora:// links for the current user: the browser's
# sign-in callback then starts the program, or reaches the running one as a second launch.
set -euo pipefail
cd "$(dirname "$0")/.."
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
program=$(pwd)/build/velmora
# The path goes into Exec in double quotes; characters that would need escaping there are refused.
case "$program" in
  *[\\\"\`\$]*) echo "install-desktop-entry: unsupported characters in $program" >&2; exit 1 ;;
esac
cat > "$apps/velmora.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=VelmoraAI
Comment=Meeting recorder
Exec="$program" %u
Terminal=false
NoDisplay=false
Categories=AudioVideo;Recorder;
MimeType=x-scheme-handler/velmora;
ENTRY
update-desktop-database "$apps" 2>/dev/null || true
xdg-mime default velmora.desktop x-scheme-handler/velmora 2>/dev/null || true
