#!/usr/bin/env bash
# Prints the task list figures (see run.mjs).
# usage: run.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/../.."
exec node bench/tasks/run.mjs "$@"
