#!/usr/bin/env bash
# Runs a command with what the tests need around it: a private PulseAudio daemon with a null sink
# ("test_sink", described as BlackHole_Test), a D-Bus session with an unlocked keyring (Secret
# Service) and an X server (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."

runtime=$(mktemp -d /tmp/velmora-runtime.XXXXXX)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
export PULSE_RUNTIME_PATH="$runtime/pulse"
cleanup() {
  pulseaudio --kill >/dev/null 2>&1 || true
  rm -rf "$runtime"
}
trap cleanup EXIT

pulseaudio -n --daemonize=yes --exit-idle-time=-1 --system=false --disallow-exit \
  -L module-native-protocol-unix \
  -L "module-null-sink sink_name=test_sink sink_properties=device.description=BlackHole_Test" \
  >/dev/null 2>&1 || echo "warning: PulseAudio did not start; capture tests will be skipped" >&2
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done

# Not exec: the trap above must still stop the daemon when the command ends.
dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" bash scripts/with-keyring.sh "$@"
