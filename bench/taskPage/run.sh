#!/usr/bin/env bash
# Prints the task page's figures (see figures.ts): the longest main-thread task while
# 500 task.changed events arrive in 2 s, with the rows the device store writes for
# them, and while the list of 5,000 tasks is scrolled through. The built client (BUILD
# names the build folder, as for make; default build) in its own network namespace.
# usage: run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
[ $# -eq 0 ] || { echo "usage: run.sh" >&2; exit 2; }
devservice/node_modules/.bin/tsc -p devservice/tsconfig.json
build=$(realpath -m "${BUILD:-build}")
bash scripts/build-web.sh "$build/web" >/dev/null
exec env VORPIN_WEB_BUILD="$build/web" bash scripts/netns.sh npx --no-install vitest run --config bench/taskPage/vitest.config.ts --reporter=dot
