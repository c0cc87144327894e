#!/usr/bin/env bash
# Builds the benchmark programs if needed, then runs the start-up benchmark.
# usage: run.sh [--runs N]        (BUILD names the build folder, as for make; default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
dir="${BUILD:-build}/desktop"
if [ ! -f "$dir/CMakeCache.txt" ]; then
  # The product row needs the real web client embedded, as make build does.
  web="$(realpath -m "${BUILD:-build}")/web"
  bash scripts/build-web.sh "$web"
  cmake -S desktop -B "$dir" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORPIN_WEB_DIR="$web" >/dev/null
fi
cmake --build "$dir" -j "$(nproc)" --target vorpin_bench_shell vorpin_bench_minimal vorpin_bench_product
exec node bench/startup/run.mjs --build "$dir" "$@"
