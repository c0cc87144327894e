#!/usr/bin/env bash
# Prints the conversation view's figures (see figures.ts): requests and messages after a
# page load, opening 10,000 messages against 100, the longest task while scrolling, and
# the drift when older messages go in above. Runs in its own network namespace.
# --production: the built client (BUILD names the build folder, as for make; default build), as the shell ships it.
# usage: run.sh [--runs N] [--production]
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=5
production=0
while [ $# -gt 0 ]; do
  case "$1" in
    --runs)
      [[ "${2:-}" =~ ^[1-9][0-9]?$ ]] || { echo "usage: run.sh [--runs N] [--production] (N from 1 to 99)" >&2; exit 2; }
      runs=$2
      shift 2
      ;;
    --production) production=1; shift ;;
    *) echo "usage: run.sh [--runs N] [--production]" >&2; exit 2 ;;
  esac
done
devservice/node_modules/.bin/tsc -p devservice/tsconfig.json
# The production run opens the built client: built here when its sources changed.
build=$(realpath -m "${BUILD:-build}")
if [ "$production" = 1 ]; then bash scripts/build-web.sh "$build/web" >/dev/null; fi
exec env VORPIN_WEB_BUILD="$build/web" VORPIN_BENCH_RUNS="$runs" VORPIN_BENCH_PRODUCTION="$production" bash scripts/netns.sh npx --no-install vitest run --config bench/conversation/vitest.config.ts --reporter=dot
