#!/usr/bin/env bash
# `make test`: every test, native (plus the thread-sanitizer build of the
# threaded parts) and front end. Stops at the first failing group.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

echo "== native tests"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== native tests under ThreadSanitizer"
if [[ ! -f build-tsan/build.ninja ]]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARROW_SANITIZE=thread -DQUARROW_GUI=OFF
fi
tsan_targets=$(ninja -C build-tsan -t targets all | sed -n 's/^\([a-z_]*_tests\): .*/\1/p' | grep -E '^(scanner|commands|host)_tests$' || true)
if [[ -n "$tsan_targets" ]]; then
  ninja -C build-tsan $tsan_targets quarrow-host 2>/dev/null || ninja -C build-tsan $tsan_targets
  labels=$(echo "$tsan_targets" | sed 's/_tests$//' | paste -sd'|')
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L "^($labels)\$"
fi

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
