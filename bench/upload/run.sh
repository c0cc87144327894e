#!/usr/bin/env bash
# Prints the upload relay's figures (see run.mjs): its throughput beside direct PUTs
# to the same TLS storage stand-in, and the shell's memory over a 500 MB upload. The
# storage host is a real TLS name only inside its namespace, which this sets up.
# usage: run.sh [--runs N]        (BUILD names the build folder, as for make; default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=$(realpath -m "${BUILD:-build}")
cmake --build "$BUILD/desktop" -j "$(nproc)" --target vorpin_app_test_shell >/dev/null
host=$(sed -n 's/^VORPIN_STORAGE_UPLOAD_HOST:[A-Z]*=//p' "$BUILD/desktop/CMakeCache.txt")
devservice/node_modules/.bin/tsc -p devservice/tsconfig.json
exec bash scripts/netns.sh --host "${host:-storage.googleapis.com}" node bench/upload/run.mjs --build "$BUILD" --host "${host:-storage.googleapis.com}" "$@"
