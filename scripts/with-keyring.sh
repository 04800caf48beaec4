#!/usr/bin/env bash
# Runs a command beside an unlocked gnome-keyring (secrets component only) on the current D-Bus
# session, so that the Secret Service answers. The keyring's files live in a throwaway folder and
# its password is random; both are gone when the command ends.
set -euo pipefail

keyring_home=$(mktemp -d /tmp/velmora-keyring.XXXXXX)
printf '%s' "$(head -c 24 /dev/urandom | base64)" |
  XDG_DATA_HOME="$keyring_home" gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
cleanup() {
  kill "$keyring" 2>/dev/null || true
  wait "$keyring" 2>/dev/null || true
  rm -rf "$keyring_home"
}
trap cleanup EXIT

has_secret_service() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"
}
for _ in $(seq 100); do has_secret_service && break; sleep 0.1; done
has_secret_service || echo "warning: the keyring did not start; secret store tests will fail" >&2

# Not exec: the trap above must still stop the keyring when the command ends.
"$@"
