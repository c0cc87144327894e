#!/usr/bin/env bash
# Prints the board figures (see run.mjs), in Chromium and in the shell under Xvfb.
# usage: run.sh [--runs N]        (BUILD names the build folder, as for make; default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
exec node bench/board/run.mjs --build "${BUILD:-build}/desktop" "$@"
