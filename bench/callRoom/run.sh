#!/usr/bin/env bash
# Prints the call room figures (see run.mjs).
# usage: run.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/../.."
exec node bench/callRoom/run.mjs "$@"
