#!/usr/bin/env bash
# Builds the web-file benchmark if needed and prints its figures.
# usage: run.sh [--runs N]        (BUILD names the build folder, as for make; default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
dir="${BUILD:-build}/desktop"
if [ ! -f "$dir/CMakeCache.txt" ]; then
  echo "bench/web: no configured build in $dir; run make build first" >&2
  exit 1
fi
cmake --build "$dir" -j "$(nproc)" --target vorpin_bench_web >/dev/null
exec "$dir/bench/vorpin_bench_web" "$@"
