#!/usr/bin/env bash
# Runs every suite, even after one failed; each leaves a JUnit report and its
# exit status in BUILD/reports. The summary's total is the last line printed,
# and the exit status says whether anything failed.
# The integration files run as root, each in a network namespace of its own (CI
# runs as root; a developer runs this inside scripts/netns.sh, or with sudo).
# usage: test-all.sh BUILD_DIR
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath -m "${1:-build}")
REPORTS="$BUILD/reports"
JOBS=${JOBS:-$(nproc)}
rm -rf "$REPORTS"
mkdir -p "$REPORTS"

# suite NAME COMMAND...: the command writes NAME.xml itself; its status goes beside it.
suite() {
  local name=$1; shift
  echo "==== $name: $*"
  # Its start time; the summary shows how long each suite took.
  date +%s >"$REPORTS/$name.start"
  CPU_FILE="$REPORTS/$name.cpu" cpu_time bash -c '"$@"' "$name" "$@" </dev/null
  echo $? >"$REPORTS/$name.status"
}

# Runs a command and writes the CPU seconds of all it started (user and system) to
# $CPU_FILE: what a machine with fewer cores pays for the suite. It adopts the
# orphans too (a child subreaper, prctl 36), as a browser's renderers outlive their
# parent by a moment and would otherwise not be counted.
cpu_time() {
  perl -e '
    syscall(157, 36, 1, 0, 0, 0);
    defined(my $pid = fork) or die "fork: $!";
    if (!$pid) { exec { $ARGV[0] } @ARGV or die "exec $ARGV[0]: $!" }
    my $status = 255;
    while ((my $w = waitpid(-1, 0)) > 0) { if ($w == $pid) { $status = $?; last } }
    1 while waitpid(-1, 1) > 0;
    my @t = times;
    if (open my $f, ">", $ENV{CPU_FILE}) { printf $f "%.0f\n", $t[2] + $t[3] }
    exit($status & 127 ? 128 + ($status & 127) : $status >> 8);' "$@"
}

xml_escape() {
  sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g' | tr -d '\000-\010\013\014\016-\037'
}

# A command without a JUnit reporter of its own counts as one case.
single_case() {
  local name=$1; shift
  local log="$REPORTS/$name.log" status failures=0 failure=""
  "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  if [ "$status" -ne 0 ]; then
    failures=1
    failure="<failure message=\"exit status $status\">$(xml_escape <"$log")</failure>"
  fi
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<testsuites>\n<testsuite name="%s" tests="1" failures="%d">\n<testcase classname="%s" name="%s">%s</testcase>\n</testsuite>\n</testsuites>\n' \
    "$name" "$failures" "$name" "$(printf '%s' "$*" | xml_escape)" "$failure" >"$REPORTS/$name.xml"
  return "$status"
}
# Suites run in a bash of their own (see cpu_time), which needs these.
export -f single_case xml_escape
export REPORTS

# Suites that meet the storage host, the payment provider's checkout host or the
# public-site hosts by their names run in a namespace where they are TLS hosts of
# this run (scripts/netns.sh --host); tools.vorpin.test is the tests' own MCP tool server.
build_setting() { sed -n "s/^$1:[A-Z]*=//p" "$BUILD/desktop/CMakeCache.txt" 2>/dev/null; }
storage_host=$(build_setting VORPIN_STORAGE_UPLOAD_HOST)
checkout_host=$(build_setting VORPIN_CHECKOUT_HOST)
web_setting() { sed -n "s/^$1=//p" web/.env web/.env.local 2>/dev/null | tail -n 1; }
tls_hosts=(bash scripts/netns.sh --host "${storage_host:-storage.googleapis.com}"
  --host "${checkout_host:-checkout.paystack.com}" --host tools.vorpin.test
  --host "$(web_setting VITE_PUBLIC_HOST)" --host "$(web_setting VITE_PUBLIC_HOST_WWW)")

# The built client (BUILD/web, made by the build) in headless Chromium, in a
# namespace of its own: the longest suite, and mostly waiting on its pages, so it
# runs beside all the others from the start. Its call pages are a group of their own,
# one file at a time (see web/e2e/vitest.config.ts): beside the others on a machine
# with cores to spare, else after everything else, on a quiet machine.
browser_suite() {
  local name=$1 group=$2
  suite "$name" "${tls_hosts[@]}" env VORPIN_WEB_BUILD="$BUILD/web" VORPIN_BROWSER_GROUP="$group" npx --no-install vitest run --config web/e2e/vitest.config.ts \
    --reporter=default --reporter=junit --outputFile.junit="$REPORTS/$name.xml" >"$REPORTS/$name.out" 2>&1
}
browser_suite browser rest &
browser=$!
calls=""
if [ "$JOBS" -ge 6 ]; then
  browser_suite browser-calls calls &
  calls=$!
fi

# Tests that mostly wait run beside everything else.
suite integration-slow env VORPIN_BUILD="$BUILD" VORPIN_INTEGRATION_SLOW=1 npx --no-install vitest run \
  --config desktop/tests/integration/vitest.config.ts \
  --reporter=default --reporter=junit --outputFile.junit="$REPORTS/integration-slow.xml" \
  >"$REPORTS/integration-slow.out" 2>&1 &
slow=$!

# The shell with its web processes under an X server of its own, a few files at a time:
# beside everything else where cores are to spare, else after the unit suites. Its calls
# and captures run in real time while the other suites only wait longer, so where the
# system allows it this suite goes a little ahead of them.
ahead=()
[ "$(nice -n -5 nice 2>/dev/null)" = "$(( $(nice) - 5 ))" ] && ahead=(nice -n -5)
integration_suite() {
  suite integration "${ahead[@]}" "${tls_hosts[@]}" env VORPIN_BUILD="$BUILD" npx --no-install vitest run --config desktop/tests/integration/vitest.config.ts \
    --reporter=default --reporter=junit --outputFile.junit="$REPORTS/integration.xml"
}
integration=""
if [ "$JOBS" -ge 6 ]; then
  integration_suite >"$REPORTS/integration.out" 2>&1 &
  integration=$!
fi

suite desktop ctest --test-dir "$BUILD/desktop" -j "$JOBS" --output-on-failure \
  --output-junit "$REPORTS/desktop.xml"

suite asan env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$BUILD/asan" -j "$JOBS" --output-on-failure --output-junit "$REPORTS/asan.xml"

suite typecheck single_case typecheck npx --no-install tsc --noEmit -p web
suite typecheck-integration single_case typecheck-integration npx --no-install tsc --noEmit -p desktop/tests/integration
suite typecheck-e2e single_case typecheck-e2e npx --no-install tsc --noEmit -p web/e2e
# The web client's folder rules (scripts/folder-rules/rules.cjs): layers, public indexes, no cycles.
suite folder-rules single_case folder-rules npm run --silent check:folders

suite web npx --no-install vitest run --config web/vitest.config.ts \
  --reporter=default --reporter=junit --outputFile.junit="$REPORTS/web.xml"

# The web client's API client against the local stand-in and its sign-in emulator.
suite web-service npx --no-install vitest run --config web/vitest.service.config.ts \
  --reporter=default --reporter=junit --outputFile.junit="$REPORTS/web-service.xml"

suite typecheck-devservice single_case typecheck-devservice devservice/node_modules/.bin/tsc --noEmit -p devservice/test/tsconfig.json

# The local stand-in against the real Auth emulator.
suite devservice devservice/node_modules/.bin/vitest run --config devservice/vitest.config.ts \
  --reporter=default --reporter=junit --outputFile.junit="$REPORTS/devservice.xml"

if [ -n "$integration" ]; then
  wait "$integration"
  cat "$REPORTS/integration.out"
else
  integration_suite
fi

wait "$slow"
cat "$REPORTS/integration-slow.out"
wait "$browser"
cat "$REPORTS/browser.out"
if [ -n "$calls" ]; then wait "$calls"; else browser_suite browser-calls calls; fi
cat "$REPORTS/browser-calls.out"

node scripts/summarize.mjs "$REPORTS"
status=$?
# CI takes the status from a file, so that make succeeds and adds no error
# line after the summary's total.
if [ -n "${VORPIN_TEST_STATUS_FILE:-}" ]; then
  echo "$status" >"$VORPIN_TEST_STATUS_FILE"
  exit 0
fi
exit "$status"
