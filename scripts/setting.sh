# setting NAME: a build setting as the builds read it: the last NAME=value line of
# web/.env, then of web/.env.local, then the environment's NAME when it is set.
# Sourced by build.sh and run.sh, which must agree on every address.
setting() {
  local name=$1 value="" f line
  for f in web/.env web/.env.local; do
    [ -f "$f" ] || continue
    while IFS= read -r line; do
      [[ "$line" == "$name="* ]] && value=${line#"$name="}
    done <"$f"
  done
  [ -n "${!name:-}" ] && value=${!name}
  printf '%s' "$value"
}
