#!/usr/bin/env bash
# Prints the shell's scrolling figures (see figures.ts): the longest main-thread task
# while scrolling back through 2,000 messages of a 10,000-message chat and through a
# list of 5,000 tasks, in the web test shell (the product's built client embedded)
# under Xvfb, in a network namespace of its own. BUILD names the build folder, as for
# make (default build); the shell is built there when its sources changed.
# usage: run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
[ $# -eq 0 ] || { echo "usage: run.sh" >&2; exit 2; }
build=$(realpath -m "${BUILD:-build}")
devservice/node_modules/.bin/tsc -p devservice/tsconfig.json
bash scripts/build-web.sh "$build/web" >/dev/null
cmake --build "$build/desktop" -j "${JOBS:-3}" --target vorpin_web_test_shell >/dev/null
exec env VORPIN_BUILD="$build" bash scripts/netns.sh npx --no-install vitest run --config bench/shellScroll/vitest.config.ts --reporter=dot
