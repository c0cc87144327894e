#!/usr/bin/env bash
# Prints the figures of a call inside the shell beside the same call in Chromium app
# mode (see shellCall.run.ts). Each run has a network namespace of its own (the pool).
# usage: run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
exec npx --no-install vitest run --config bench/callShell/vitest.config.ts
