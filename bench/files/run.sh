#!/usr/bin/env bash
# Prints the files page and PDF preview figures (see run.mjs).
# usage: run.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/../.."
exec node bench/files/run.mjs "$@"
