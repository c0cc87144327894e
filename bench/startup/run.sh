#!/usr/bin/env bash
# Builds the two benchmark programs if needed, then runs the start-up benchmark.
# usage: run.sh [--runs N]        (BUILD names the build folder, as for make; default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
dir="${BUILD:-build}/desktop"
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S desktop -B "$dir" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" -j "$(nproc)" --target vorpin_bench_shell vorpin_bench_minimal
exec node bench/startup/run.mjs --build "$dir" "$@"
