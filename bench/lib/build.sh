#!/usr/bin/env bash
# Builds what the client benchmarks run (the shell's benchmark build, the bare web
# view, the sign-in test shell and the stand-in) unless the build has it already.
# usage: bench/lib/build.sh BUILD_DIR TARGET...
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$1
shift
if [ ! -f "$build/desktop/CMakeCache.txt" ] || [ ! -f devservice/dist/index.js ] || [ ! -d "$build/web" ]; then
  JOBS="${JOBS:-3}" make build BUILD="$build"
fi
cmake --build "$build/desktop" -j "${JOBS:-3}" --target vorpin vorpin_bench_product vorpin_bench_minimal vorpin_web_test_shell "$@" >/dev/null
