#!/usr/bin/env bash
# Prints the Gantt chart figures (see run.mjs).
# usage: run.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/../.."
exec node bench/gantt/run.mjs "$@"
