#!/usr/bin/env bash
# Lays out the test shell's web folder: the harness pages and the bridge module as plain JS.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?output folder}
mkdir -p "$out"
cp -r desktop/tests/integration/harness/. "$out/"
npx --no-install tsc -p web/tsconfig.bridge.json --outDir "$out/bridge"
