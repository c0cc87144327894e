#!/usr/bin/env bash
# Starts the local stand-in (with its sign-in emulator), the web client's
# development server and then the desktop client against them; stopping the
# client stops the rest. Arguments after BUILD_DIR go to the client.
# usage: run.sh BUILD_DIR [ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath -m "${1:-build}")
[ $# -gt 0 ] && shift
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display; run it inside a desktop session (or under xvfb-run)" >&2
  exit 1
fi

logs="$BUILD/run-logs"
mkdir -p "$logs"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

# The stand-in prints one line once it and its emulator listen.
node devservice/dist/main.js --data "$BUILD/devservice-data" >"$logs/devservice.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 120); do
  grep -q "^devservice ready" "$logs/devservice.log" 2>/dev/null && break
  if ! kill -0 "${pids[0]}" 2>/dev/null; then
    echo "run.sh: the stand-in did not start; see $logs/devservice.log" >&2
    exit 1
  fi
  sleep 0.5
done
grep "^devservice ready" "$logs/devservice.log" || { echo "run.sh: the stand-in is not ready; see $logs/devservice.log" >&2; exit 1; }
# Uploads: the stand-in's storage host is the real storage name over TLS only inside
# a namespace made by scripts/netns.sh --host <storage host>; elsewhere it is plain
# HTTP on loopback, which pages in a browser can upload to but the shell's relay
# (which sends only to the storage host) refuses.
if grep -q '"storageOrigin":"https://' "$logs/devservice.log"; then
  echo "uploads: the storage stand-in serves its real host name over TLS"
else
  echo "uploads: the storage stand-in is plain HTTP on loopback; uploads from the shell need scripts/netns.sh --host <storage host>"
fi

# The web client in an ordinary browser: http://127.0.0.1:5173
npx --no-install vite --config web/vite.config.ts --host 127.0.0.1 --port 5173 --strictPort \
  >"$logs/web.log" 2>&1 &
pids+=($!)
echo "web client: http://127.0.0.1:5173 (log: $logs/web.log)"

# In the background, so that a signal to this script still runs the clean-up.
"$BUILD/desktop/vorpin" "$@" &
client=$!
pids+=("$client")
wait "$client"
