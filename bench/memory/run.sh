#!/usr/bin/env bash
# Builds what the memory benchmark runs, then runs it in a network namespace of its
# own (the stand-in and the web pages use the build's fixed ports).
# usage: run.sh [options of run.mjs]   (BUILD names the build folder, as for make; default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${BUILD:-build}"
bash bench/lib/build.sh "$build"
exec scripts/netns.sh node bench/memory/run.mjs --build "$build" "$@"
