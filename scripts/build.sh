#!/usr/bin/env bash
# Builds the web pieces the shell embeds, then the shell and its tests.
# web: the web pieces only; desktop or asan: one C++ build only, on web pieces
# built before (make builds them once for both); no mode: web, then desktop.
# usage: build.sh BUILD_DIR JOBS [web|desktop|asan]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath -m "${1:-build}")
JOBS=${2:-$(nproc)}
MODE=${3:-}

if [ "$MODE" = "" ] || [ "$MODE" = web ]; then
  # The integration harness page, with the real bridge module compiled next to it.
  bash scripts/build-harness.sh "$BUILD/harness"
  # The web client the product embeds (one folder for both configurations).
  bash scripts/build-web.sh "$BUILD/web"
  # The local stand-in of the service, its own npm project (tests and make run start it).
  devservice/node_modules/.bin/tsc -p devservice/tsconfig.json
  [ "$MODE" = web ] && exit 0
fi

# One settings file per build for both halves: Vite reads web/.env (and .env.local)
# itself, and the shell takes the same web app origin from it.
setting() {
  local name=$1 value="" f line
  for f in web/.env web/.env.local; do
    [ -f "$f" ] || continue
    while IFS= read -r line; do
      [[ "$line" == "$name="* ]] && value=${line#"$name="}
    done <"$f"
  done
  [ -n "${!name:-}" ] && value=${!name}
  printf '%s' "$value"
}
web_origin=$(setting VITE_WEB_APP_ORIGIN)

if [ "$MODE" = asan ]; then
  dir="$BUILD/asan"; extra=(-DVORPIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DVORPIN_BENCH=OFF)
else
  dir="$BUILD/desktop"; extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
cmake -S desktop -B "$dir" -G "Unix Makefiles" "${extra[@]}" -DVORPIN_TEST_WEB_DIR="$BUILD/harness" \
  -DVORPIN_WEB_DIR="$BUILD/web" ${web_origin:+-DVORPIN_WEB_ORIGIN="$web_origin"} >/dev/null
cmake --build "$dir" -j "$JOBS"
