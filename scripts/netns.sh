#!/usr/bin/env bash
# Runs a command in a network namespace of its own: loopback up, and a veth
# pair with both ends inside so that the namespace has a default route (Chromium
# counts itself offline without one). Nothing leaves the namespace, so the
# build's fixed ports (web 5173, API 8787, control 8788, emulator 9099) never
# clash with another run or with anything else on the machine.
#
# With --host NAME (any number of times) the command also gets a mount namespace
# in which those names are real TLS hosts: each resolves to a loopback address
# of its own (127.0.2.1, 127.0.2.2, ... in the order given) through a generated
# /etc/hosts, and one test CA made for this run signs a certificate for all of
# them. The CA is trusted by GLib's TLS and OpenSSL (through the system bundle,
# which is overlaid with the machine's bundle plus the CA), by Node (through
# NODE_EXTRA_CA_CERTS) and by Chromium (through an NSS database under
# $VORPIN_TLS_HOME, to be used as HOME of the browser). The machine's own files
# stay untouched. The command sees:
#   VORPIN_TLS_DIR    ca.pem, server.pem, server.key, hosts.json ({name: address})
#   VORPIN_TLS_HOSTS  "name=address name=address ..."
#   VORPIN_TLS_HOME   a home folder whose .pki/nssdb trusts the CA
# usage: netns.sh [--host NAME]... COMMAND [ARGS...]   (as root, or with sudo)
set -euo pipefail
hosts=()
while [ $# -gt 0 ]; do
  case $1 in
    --host) [ $# -ge 2 ] || { echo "netns.sh: --host takes a name" >&2; exit 2; }; hosts+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then echo "usage: netns.sh [--host NAME]... COMMAND [ARGS...]" >&2; exit 2; fi
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo --preserve-env"

if [ ${#hosts[@]} -eq 0 ]; then
  exec $SUDO unshare --net -- bash -c '
    set -e
    ip link set lo up
    ip link add v0 type veth peer name v1
    ip link set v0 up
    ip link set v1 up
    ip addr add 192.0.2.1/24 dev v0
    ip route add default dev v0
    exec "$@"' netns "$@"
fi

for h in "${hosts[@]}"; do
  [[ "$h" =~ ^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$ ]] ||
    { echo "netns.sh: not a host name: $h" >&2; exit 2; }
done
command -v certutil >/dev/null || { echo "netns.sh: certutil is missing (apt-get install libnss3-tools)" >&2; exit 1; }

dir=$(mktemp -d /tmp/vorpin-tls-XXXXXX)
trap 'rm -rf "$dir"' EXIT
chmod 755 "$dir"

# One CA for this run, and one certificate for every name.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Vorpin test CA $(date +%s)" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
san=""; map=""; json="{"; i=1
{ echo "127.0.0.1 localhost"; echo "::1 localhost ip6-localhost ip6-loopback"; } >"$dir/hosts"
for h in "${hosts[@]}"; do
  address="127.0.2.$i"
  san+="${san:+,}DNS:$h"
  map+="${map:+ }$h=$address"
  [ $i -gt 1 ] && json+=","
  json+="\"$h\":\"$address\""
  echo "$address $h" >>"$dir/hosts"
  i=$((i + 1))
done
json+="}"
echo "$json" >"$dir/hosts.json"
openssl req -newkey rsa:2048 -nodes -subj "/CN=${hosts[0]}" -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nkeyUsage=digitalSignature,keyEncipherment\n' "$san" >"$dir/server.ext"
openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
  -extfile "$dir/server.ext" -out "$dir/server.pem" 2>/dev/null
rm -f "$dir/ca.key" "$dir/server.csr" "$dir/server.ext" "$dir/ca.srl"
chmod 644 "$dir"/*

bundle=/etc/ssl/certs/ca-certificates.crt
{ [ -f "$bundle" ] && cat "$bundle"; cat "$dir/ca.pem"; } >"$dir/ca-bundle.crt"
mkdir -p "$dir/home/.pki/nssdb"
certutil -N -d "sql:$dir/home/.pki/nssdb" --empty-password
certutil -A -d "sql:$dir/home/.pki/nssdb" -n "Vorpin test CA" -t "C,," -i "$dir/ca.pem"
chmod -R a+rX "$dir/home"

export VORPIN_TLS_DIR="$dir" VORPIN_TLS_HOSTS="$map" VORPIN_TLS_HOME="$dir/home" NODE_EXTRA_CA_CERTS="$dir/ca.pem"
# Not exec'd: the folder is removed when the command ends.
$SUDO unshare --net --mount --propagation private -- bash -c '
  set -e
  ip link set lo up
  ip link add v0 type veth peer name v1
  ip link set v0 up
  ip link set v1 up
  ip addr add 192.0.2.1/24 dev v0
  ip route add default dev v0
  mount --bind "$VORPIN_TLS_DIR/hosts" /etc/hosts
  mount --bind "$VORPIN_TLS_DIR/ca-bundle.crt" '"$bundle"'
  exec "$@"' netns "$@"
