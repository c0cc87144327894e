#!/usr/bin/env bash
# Builds the web pieces the shell embeds, then the shell and its tests.
# web: the web pieces only; desktop or asan: one C++ build only, on web pieces
# built before (make builds them once for both); run: what `make run` starts
# (the web client, the stand-in and the shell itself, no tests); no mode: web,
# then desktop.
# usage: build.sh BUILD_DIR JOBS [web|desktop|asan|run]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/inputs.sh
BUILD=$(realpath -m "${1:-build}")
JOBS=${2:-$(nproc)}
MODE=${3:-}

# The local stand-in of the service, its own npm project (tests and make run start it).
build_stand_in() {
  local stamp="$BUILD/devservice.inputs" digest
  digest=$(inputs_digest devservice/src devservice/tsconfig.json devservice/package-lock.json)
  unchanged "$stamp" "$digest" devservice/dist/main.js && return 0
  mkdir -p "$BUILD"
  rm -f "$stamp"
  devservice/node_modules/.bin/tsc -p devservice/tsconfig.json
  printf '%s\n' "$digest" >"$stamp"
}

if [ "$MODE" = "" ] || [ "$MODE" = web ] || [ "$MODE" = run ]; then
  # The integration harness page, with the real bridge module compiled next to it.
  [ "$MODE" = run ] || bash scripts/build-harness.sh "$BUILD/harness"
  # The web client the product embeds (one folder for both configurations).
  bash scripts/build-web.sh "$BUILD/web"
  build_stand_in
  [ "$MODE" = web ] && exit 0
fi

# One settings file per build for both halves: Vite reads web/.env (and .env.local)
# itself, and the shell takes the same web app origin from it.
source scripts/setting.sh
web_origin=$(setting VITE_WEB_APP_ORIGIN)
# Always passed, also when empty: CMake would otherwise keep an earlier build's value.
dev_storage=$(setting VORPIN_DEV_STORAGE_ORIGIN)

if [ "$MODE" = asan ]; then
  dir="$BUILD/asan"; extra=(-DVORPIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DVORPIN_BENCH=OFF)
else
  # Line tables only: backtraces keep their lines, and the build does 40% less work.
  dir="$BUILD/desktop"; extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
fi
cmake -S desktop -B "$dir" -G "Unix Makefiles" "${extra[@]}" -DVORPIN_TEST_WEB_DIR="$BUILD/harness" \
  -DVORPIN_WEB_DIR="$BUILD/web" ${web_origin:+-DVORPIN_WEB_ORIGIN="$web_origin"} \
  -DVORPIN_DEV_STORAGE_ORIGIN="$dev_storage" >/dev/null
if [ "$MODE" = run ]; then
  # The client alone; the tests and benchmarks are built by `make build` and `make test`.
  cmake --build "$dir" -j "$JOBS" --target vorpin
else
  cmake --build "$dir" -j "$JOBS"
fi
