#!/usr/bin/env bash
# Runs a command under an X server of its own. Xvfb picks a free display number
# itself (-displayfd), so parallel tests never race for one. VORPIN_XVFB_SCREEN
# sets the screen (default 1280x1024x24).
set -uo pipefail
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 5 -screen 0 "${VORPIN_XVFB_SCREEN:-1280x1024x24}" -nolisten tcp 5>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r display <"$fifo"
rm -f "$fifo"
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null' EXIT
DISPLAY=":$display" "$@"
