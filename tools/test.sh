#!/usr/bin/env bash
# `make test`: every test, native (plus sanitizer builds of the threaded and
# input-parsing parts, and the fuzz targets over their seeds) and front end.
# Stops at the first failing group.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

echo "== native tests"
ctest --test-dir build --output-on-failure -j "$jobs"

# The threaded parts, and the ones that take outside input, once more in
# sanitizer builds of their own (Debug, no window), configured on first use.
# Labels are test folder names; a folder that does not exist is skipped.
sanitized_tests() {
  local dir=$1 sanitize=$2 names=$3 targets labels
  if [[ ! -f $dir/build.ninja ]]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARROW_SANITIZE="$sanitize" -DQUARROW_GUI=OFF
  fi
  targets=$(ninja -C "$dir" -t targets all | sed -n 's/^\([a-z_]*_tests\): .*/\1/p' | grep -E "^($names)_tests\$" || true)
  [[ -n $targets ]] || return 0
  # Each test program also builds what it starts (quarrow-host, quarrow-sign),
  # so the programs the tests run are instrumented as well.
  ninja -C "$dir" $targets
  labels=$(echo "$targets" | sed 's/_tests$//' | paste -sd'|')
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" -L "^($labels)\$"
}

echo "== native tests under ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  sanitized_tests build-tsan thread 'scanner|commands|host'

echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# Leaks count as failures. LeakSanitizer takes the stacks, registers and
# thread-local storage of threads still running at exit as roots, so what a
# detached, never-joined thread (scan workers, the log writer) holds at exit
# is reachable, not leaked; only memory nothing points to any more is.
ASAN_OPTIONS="halt_on_error=1:detect_leaks=1" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  sanitized_tests build-asan address,undefined 'scanner|commands|host|updater|logging'

echo "== fuzz targets over their seed corpora"
tools/fuzz.sh replay

if [[ -f frontend/package.json ]]; then
  echo "== front-end tests"
  (cd frontend && npm run --silent test)
fi

if [[ -d tests/system ]]; then
  echo "== whole-application tests"
  for t in tests/system/*.sh; do
    [[ -x "$t" ]] || continue
    echo "-- $t"
    "$t"
  done
fi
