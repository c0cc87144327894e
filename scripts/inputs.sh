# Skipping a build step whose inputs did not change. Sourced by the build scripts.
#
# inputs_digest PATH...: one digest over the names and contents of every file under
# the paths (node_modules aside) and the VITE_ settings of the environment, which
# the web client's build reads as well as its files.
inputs_digest() {
  {
    find "$@" -name node_modules -prune -o -type f -print0 | sort -z | xargs -0 -r sha256sum
    env | grep '^VITE_' | sort || true
  } | sha256sum | cut -d' ' -f1
}

# unchanged STAMP DIGEST OUTPUT: true when STAMP holds DIGEST and OUTPUT still exists.
unchanged() {
  [ -e "$3" ] && [ -f "$1" ] && [ "$(cat "$1")" = "$2" ]
}
