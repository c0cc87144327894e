#!/usr/bin/env bash
# Builds the web client into OUT_DIR (the files the product shell embeds).
# Files whose bytes did not change keep their time stamps, so the shell's
# build embeds and compiles its file table again only after a real change;
# when none of its inputs (the web folder, the package files, the VITE_
# settings) changed since the last build into OUT_DIR, nothing is built.
# usage: build-web.sh [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/inputs.sh
out=$(realpath -m "${1:-build/web}")
stamp="$out.inputs"
digest=$(inputs_digest web package.json package-lock.json)
if unchanged "$stamp" "$digest" "$out/index.html"; then
  echo "web client: unchanged since its last build"
  exit 0
fi
# A build that stops half-way leaves no stamp behind.
rm -f "$stamp"
stage="$out.stage"
rm -rf "$stage"
npx --no-install vite build --config web/vite.config.ts --outDir "$stage" --emptyOutDir --logLevel warn

mkdir -p "$out"
(cd "$stage" && find . -type f) | while IFS= read -r f; do
  if ! cmp -s "$stage/$f" "$out/$f"; then
    mkdir -p "$(dirname "$out/$f")"
    cp "$stage/$f" "$out/$f"
  fi
done
(cd "$out" && find . -type f) | while IFS= read -r f; do
  [ -e "$stage/$f" ] || rm -f "$out/$f"
done
find "$out" -mindepth 1 -type d -empty -delete
rm -rf "$stage"
printf "%s\n" "$digest" >"$stamp"
