#!/usr/bin/env bash
# Prints the call figures (see run.mjs). Starts servers: run it inside scripts/netns.sh.
# usage: run.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/../.."
exec node bench/call/run.mjs "$@"
