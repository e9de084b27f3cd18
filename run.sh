#!/usr/bin/env bash
# Sets up what the build needs, builds Rostiva in Release and starts it. Without a display it renders
# the main window offscreen into a PNG and says where it is. With --demo-server first, the demo team
# comes from a local Radicale through a caldav profile.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DROSTIVA_BUILD_TESTS=OFF -DROSTIVA_BUILD_BENCH=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target rostiva rostiva-reg rostiva-demo
bin=build-release/bin
if [ "${1:-}" = "--demo-server" ]; then
  # The demo team on a local Radicale, with a caldav profile for it; the server ends with this script.
  shift
  log="$PWD/build-release/demo-server.log"
  "$bin/rostiva-demo" --server >"$log" 2>&1 &
  server=$!
  trap 'kill "$server" 2>/dev/null || true' EXIT
  for _ in $(seq 1 600); do
    grep -q "Ctrl+C" "$log" 2>/dev/null && break
    kill -0 "$server" 2>/dev/null || { cat "$log"; exit 1; }
    sleep 0.1
  done
  head -n 2 "$log"
  export ROSTIVA_CALDAV_PASSWORD=demo
else
  [ -x "$bin/rostiva-demo" ] && "$bin/rostiva-demo" --first-start >/dev/null || true
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$bin/rostiva" "$@"
  exit $?
fi
shot="$PWD/build-release/rostiva.png"
# Qt's offscreen screen is 800 x 600; the window is fitted to its screen, so give it a desktop-sized one.
screens="$PWD/build-release/screens.json"
echo '{"screens": [{"name": "Desktop", "x": 0, "y": 0, "width": 1280, "height": 1024}]}' >"$screens"
QT_QPA_PLATFORM="offscreen:configfile=$screens" "$bin/rostiva" --screenshot "$shot" "$@"
echo "No display: the main window was rendered to $shot"
