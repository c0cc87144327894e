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
  googletest libgtest-dev libgmock-dev
  xvfb xauth openbox dbus dbus-x11 xdotool wmctrl x11-utils xclip scrot xdg-utils
  nodejs npm chromium
  openssl libnss3-tools
  qpdf poppler-utils fonts-noto-color-emoji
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

# npm only warns about a Node older than the packages need, and the build then
# fails far from the cause: say it here, before anything is installed.
node scripts/check-node.cjs

npm_failed() {
  echo "setup: npm ci failed (its messages above say why); installing the npm packages needs the npm registry, or the mirror set in npm's config" >&2
  exit 1
}

# npm ci only when the lock file changed since the last install.
stamp=node_modules/.vorpin-lock
if [ -f package-lock.json ]; then
  if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
    npm ci --no-audit --no-fund || npm_failed
    cp package-lock.json "$stamp"
  fi
fi

# The local stand-in keeps its own packages apart from the root's; same rule.
stamp=devservice/node_modules/.vorpin-lock
if [ -f devservice/package-lock.json ]; then
  if [ ! -f "$stamp" ] || ! cmp -s devservice/package-lock.json "$stamp"; then
    npm ci --prefix devservice --no-audit --no-fund || npm_failed
    cp devservice/package-lock.json "$stamp"
  fi
fi

# The web client's folder-rule checker: its own packages too (it reads TypeScript
# through TypeScript 5's compiler interface, which the root's TypeScript 7 lacks).
stamp=scripts/folder-rules/node_modules/.vorpin-lock
if [ -f scripts/folder-rules/package-lock.json ]; then
  if [ ! -f "$stamp" ] || ! cmp -s scripts/folder-rules/package-lock.json "$stamp"; then
    npm ci --prefix scripts/folder-rules --no-audit --no-fund || npm_failed
    cp scripts/folder-rules/package-lock.json "$stamp"
  fi
fi
