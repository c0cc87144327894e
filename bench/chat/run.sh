#!/usr/bin/env bash
# Prints the chat cache figures (see run.mjs).
# usage: run.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/../.."
exec node bench/chat/run.mjs "$@"
