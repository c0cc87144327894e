#!/usr/bin/env bash
# Builds the capture benchmark if needed and prints its figures for a 1080p screen
# (no scaling) and a 2160p one (scaled to 1080p), each on an X server of its own.
# usage: run.sh [--runs N]        (BUILD names the build folder, as for make; default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
dir="${BUILD:-build}/desktop"
if [ ! -f "$dir/CMakeCache.txt" ]; then
  echo "bench/capture: no configured build in $dir; run make build first" >&2
  exit 1
fi
cmake --build "$dir" -j "$(nproc)" --target vorpin_bench_capture >/dev/null
for size in 1920x1080 3840x2160; do
  VORPIN_XVFB_SCREEN="${size}x24" bash desktop/tests/with-xvfb.sh "$dir/bench/vorpin_bench_capture" "$@"
done
