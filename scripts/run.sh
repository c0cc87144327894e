#!/usr/bin/env bash
# Starts the local stand-in (with its sign-in emulator), the web client's
# development server and then the desktop client against them; when the client
# exits (or this script is interrupted or terminated), the rest is stopped.
# Arguments after BUILD_DIR go to the client.
# usage: run.sh BUILD_DIR [ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath -m "${1:-build}")
[ $# -gt 0 ] && shift
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display; run it inside a desktop session (or under xvfb-run)" >&2
  exit 1
fi

# The client has these addresses compiled in, so they cannot move elsewhere.
ports=(5173 8787 8788 9099)
declare -A port_use=([5173]="the web client's development server" [8787]="the stand-in's API"
  [8788]="the stand-in's test control" [9099]="the sign-in emulator")
# The stand-in's storage, where the shell's upload relay sends in a development build.
source scripts/setting.sh
dev_storage=$(setting VORPIN_DEV_STORAGE_ORIGIN)
storage_port=""
if [[ "$dev_storage" =~ ^http://(127\.0\.0\.1|localhost|\[::1\]):([0-9]+)$ ]]; then
  storage_port=${BASH_REMATCH[2]}
  ports+=("$storage_port")
  port_use[$storage_port]="the stand-in's storage"
fi
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
held=0
for port in "${ports[@]}"; do
  if listening "$port"; then
    holder=$(ss -Hltnp "sport = :$port" 2>/dev/null | grep -o 'users:(([^)]*))' | head -1 || true)
    echo "run.sh: port $port (${port_use[$port]}) is already in use${holder:+ by $holder}" >&2
    held=1
  fi
done
if [ "$held" -ne 0 ]; then
  echo "run.sh: nothing was started; stop what holds the port (an earlier run of the client?) and try again" >&2
  exit 1
fi

logs="$BUILD/run-logs"
mkdir -p "$logs"
# The stand-in's log holds sign-in links.
chmod 700 "$logs"

# Each server runs in a process group of its own (setsid), so that stopping it
# also stops what it started itself (npx's vite, the stand-in's emulator).
groups=()   # "PGID SECONDS": how long its leader may take to stop by itself
client=""
alive() { kill -0 -- "-$1" 2>/dev/null; }
stop_group() { # PGID SECONDS: ask the leader, then end the whole group if it lingers
  local pgid=$1 seconds=$2 i
  kill -TERM "$pgid" 2>/dev/null || true
  for ((i = 0; i < seconds * 10; i++)); do alive "$pgid" || return 0; sleep 0.1; done
  kill -TERM -- "-$pgid" 2>/dev/null || true
  sleep 1
  kill -KILL -- "-$pgid" 2>/dev/null || true
}
cleanup() {
  # Once stopping, it finishes: a second Ctrl-C must not leave servers behind.
  trap '' INT TERM HUP
  trap - EXIT
  # The client alone: programs it opened for the person (a browser) are theirs to keep.
  if [ -n "$client" ] && kill -0 "$client" 2>/dev/null; then
    kill -TERM "$client" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$client" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$client" 2>/dev/null || true
  fi
  local i
  for ((i = ${#groups[@]} - 1; i >= 0; i--)); do
    # shellcheck disable=SC2086
    stop_group ${groups[i]}
  done
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The stand-in prints one line once it and its emulator listen.
setsid node devservice/dist/main.js --data "$BUILD/devservice-data" ${storage_port:+--storage-port "$storage_port"} \
  >"$logs/devservice.log" 2>&1 &
standin=$!
# It saves its emulator's accounts before it stops the emulator: give it time.
groups+=("$standin 15")
for _ in $(seq 1 120); do
  grep -q "^devservice ready" "$logs/devservice.log" 2>/dev/null && break
  if ! kill -0 "$standin" 2>/dev/null; then
    echo "run.sh: the stand-in did not start; see $logs/devservice.log" >&2
    tail -n 20 "$logs/devservice.log" >&2
    exit 1
  fi
  sleep 0.5
done
grep "^devservice ready" "$logs/devservice.log" || { echo "run.sh: the stand-in is not ready; see $logs/devservice.log" >&2; exit 1; }
# Uploads: the stand-in's storage host is the real storage name over TLS only inside
# a namespace made by scripts/netns.sh --host <storage host>; elsewhere it is plain
# HTTP on loopback, which pages in a browser upload to, and so does the shell's relay
# when its build names that address (VORPIN_DEV_STORAGE_ORIGIN in web/.env).
if grep -q '"storageOrigin":"https://' "$logs/devservice.log"; then
  echo "uploads: the storage stand-in serves its real host name over TLS"
elif [ -n "$storage_port" ]; then
  echo "uploads: the storage stand-in is plain HTTP on $dev_storage, which the shell's upload relay sends to"
else
  echo "uploads: the storage stand-in is plain HTTP on loopback; the shell uploads only with VORPIN_DEV_STORAGE_ORIGIN set in web/.env, or inside scripts/netns.sh --host <storage host>"
fi

# Nothing is mailed for real: each mail's address and link show here.
setsid bash -c 'tail -n +1 -F "$0" 2>/dev/null | grep --line-buffered "^mail to "' "$logs/devservice.log" &
groups+=("$! 1")
echo "sign-in mails are not sent: their links show here (mail to ...)"

# The web client in an ordinary browser: http://127.0.0.1:5173
setsid npx --no-install vite --config web/vite.config.ts --host 127.0.0.1 --port 5173 --strictPort \
  >"$logs/web.log" 2>&1 &
web=$!
groups+=("$web 5")
for _ in $(seq 1 120); do
  listening 5173 && break
  if ! kill -0 "$web" 2>/dev/null; then
    echo "run.sh: the web development server did not start; see $logs/web.log" >&2
    tail -n 20 "$logs/web.log" >&2
    exit 1
  fi
  sleep 0.5
done
listening 5173 || { echo "run.sh: the web development server is not listening; see $logs/web.log" >&2; exit 1; }
echo "web client: http://127.0.0.1:5173 (log: $logs/web.log)"

# In the background, so that a signal to this script still runs the clean-up.
"$BUILD/desktop/vorpin" "$@" &
client=$!
status=0
wait "$client" || status=$?
client=""
exit "$status"
