#!/usr/bin/env bash
# Installs the Debian packages and the npm packages the project builds and tests with.
# Safe to run again: it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  nlohmann-json3-dev libbrotli-dev libsodium-dev
  googletest libgtest-dev libgmock-dev
  xvfb xauth openbox dbus dbus-x11 xdotool wmctrl x11-utils xclip
  nodejs npm chromium
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # Node and npm may come from elsewhere on the machine; apt must not replace them.
  if command -v node >/dev/null && command -v npm >/dev/null; then
    filtered=(); for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
    missing=("${filtered[@]}")
  fi
fi
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install. The local stand-in
# keeps its own packages apart from the root's; the two install side by side.
npm_install() {
  local dir=$1 stamp=$1/node_modules/.vorpin-lock
  [ -f "$dir/package-lock.json" ] || return 0
  if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    npm ci --prefix "$dir" --no-audit --no-fund
    cp "$dir/package-lock.json" "$stamp"
  fi
}
npm_install . & root=$!
npm_install devservice & stand_in=$!
failed=0
wait "$root" || failed=1
wait "$stand_in" || failed=1
exit "$failed"
