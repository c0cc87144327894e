#!/usr/bin/env bash
# Installs the Debian packages and the npm packages the project builds and tests with.
# Safe to run again: it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  nlohmann-json3-dev libbrotli-dev libsodium-dev libidn2-dev
  libxcb1-dev libxcb-randr0-dev libxcb-composite0-dev libxcb-shm0-dev libxcb-ewmh-dev libxcb-icccm4-dev
  libturbojpeg0-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice gstreamer1.0-tools
  googletest libgtest-dev libgmock-dev
  xvfb xauth openbox dbus dbus-x11 xdotool wmctrl x11-utils xclip scrot xdg-utils
  nodejs npm chromium
  openssl libnss3-tools
  qpdf poppler-utils fonts-noto-color-emoji
)
# One query for all of them: a second `make run` should not wait on forty.
declare -A installed=()
while read -r name state; do
  [ "$state" = "install ok installed" ] && installed[${name%%:*}]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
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

# npm only warns about a Node older than the packages need, and the build then
# fails far from the cause: say it here, before anything is installed.
node scripts/check-node.cjs

# npm ci only when the lock file changed since the last install. The local
# stand-in and the web client's folder-rule checker keep their own packages apart
# from the root's (the checker reads TypeScript through TypeScript 5's compiler
# interface, which the root's TypeScript 7 lacks); the three install side by side.
npm_install() {
  local dir=$1 stamp=$1/node_modules/.vorpin-lock
  [ -f "$dir/package-lock.json" ] || return 0
  if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    npm ci --prefix "$dir" --no-audit --no-fund || {
      echo "setup: npm ci in $dir failed (its messages above say why); installing the npm packages needs the npm registry, or the mirror set in npm's config" >&2
      return 1
    }
    cp "$dir/package-lock.json" "$stamp"
  fi
}
installs=()
for dir in . devservice scripts/folder-rules; do
  npm_install "$dir" &
  installs+=($!)
done
failed=0
for pid in "${installs[@]}"; do wait "$pid" || failed=1; done
exit "$failed"
