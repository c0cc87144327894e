#!/usr/bin/env bash
# Prints the task import figures (see run.mjs).
# usage: run.sh [--mb N]
set -euo pipefail
cd "$(dirname "$0")/../.."
exec node bench/taskImport/run.mjs "$@"
