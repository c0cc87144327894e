#!/usr/bin/env bash
# Prints the task report export figures (see run.mjs).
# usage: run.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/../.."
exec node bench/taskReports/run.mjs "$@"
