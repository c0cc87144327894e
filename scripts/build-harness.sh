#!/usr/bin/env bash
# Lays out the test shell's web folder: the harness pages, the bridge module and the
# upload client as plain JS.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?output folder}
mkdir -p "$out"
cp -r desktop/tests/integration/harness/. "$out/"
npx --no-install tsc -p web/tsconfig.bridge.json --outDir "$out/bridge"
# The upload client, for the relay's tests through the real client code.
npx --no-install tsc -p web/tsconfig.harness.json --outDir "$out/app"
