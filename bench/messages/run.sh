#!/usr/bin/env bash
# Prints the message drawing and PDF writer figures (see run.mjs).
# usage: run.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/../.."
exec node --expose-gc bench/messages/run.mjs "$@"
