#!/usr/bin/env bash
# Prints the chats page figures (see run.mjs).
# usage: run.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/../.."
exec node bench/chats/run.mjs "$@"
