#!/usr/bin/env bash
# Prints the staff table sort and CSV export figures (see run.mjs).
# usage: run.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/../.."
exec node bench/staffTables/run.mjs "$@"
