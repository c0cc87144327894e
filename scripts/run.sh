#!/usr/bin/env bash
# Starts the built client; arguments after BUILD_DIR go to it.
# usage: run.sh BUILD_DIR [ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath -m "${1:-build}")
[ $# -gt 0 ] && shift
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display; run it inside a desktop session (or under xvfb-run)" >&2
  exit 1
fi
exec "$BUILD/desktop/vorpin" "$@"
