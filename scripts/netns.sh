#!/usr/bin/env bash
# Runs a command in a network namespace of its own: loopback up, and a veth
# pair with both ends inside so that the namespace has a default route (Chromium
# counts itself offline without one). Nothing leaves the namespace, so the
# build's fixed ports (web 5173, API 8787, control 8788, emulator 9099) never
# clash with another run or with anything else on the machine.
# usage: netns.sh COMMAND [ARGS...]   (as root, or with sudo)
set -euo pipefail
if [ $# -eq 0 ]; then echo "usage: netns.sh COMMAND [ARGS...]" >&2; exit 2; fi
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo --preserve-env"
exec $SUDO unshare --net -- bash -c '
  set -e
  ip link set lo up
  ip link add v0 type veth peer name v1
  ip link set v0 up
  ip link set v1 up
  ip addr add 192.0.2.1/24 dev v0
  ip route add default dev v0
  exec "$@"' netns "$@"
