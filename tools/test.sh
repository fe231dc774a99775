#!/usr/bin/env bash
# The test groups, one by one or all in a row (`make test`), stopping at the
# first that fails. Nothing is skipped quietly: a group that cannot build,
# finds no tests, or meets a test script it cannot run fails.
#
#   tools/test.sh GROUP...   format native tsan asan fuzz frontend system package
#   tools/test.sh all        every group, in that order
#
#   format    clang-format over the native sources (tools/format.sh check)
#   native    every GoogleTest program and CTest check of build/
#   tsan      the threaded parts again under ThreadSanitizer (build-tsan/)
#   asan      the threaded and input-parsing parts under AddressSanitizer
#             with UndefinedBehaviorSanitizer (build-asan/)
#   fuzz      each fuzz target over its seed corpus (build-fuzz/, clang)
#   frontend  type check, vitest and the Chromium browser tests
#   system    the real application under Xvfb (tests/system/*.sh)
#   package   the desktop entry and metainfo validated, make install, the
#             .deb's contents (a Release build in build-package/) and, as
#             root, apt install, the self-check from /usr/bin, apt remove
#
# The sanitizer builds are Debug, without the window (QUARROW_GUI=OFF), with
# warnings as errors; each is configured on every run (cheap once it exists)
# so that a build folder made with other settings is brought back in line.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
BUILD=${BUILD:-build}
TSAN_BUILD=${TSAN_BUILD:-build-tsan}
ASAN_BUILD=${ASAN_BUILD:-build-asan}

# Test programs (tests/native/<name>) of each sanitizer group.
TSAN_TESTS=(scanner exchange commands host)
ASAN_TESTS=(scanner commands host updater logging heartbeat)

ctest_in() {  # ctest_in DIR [ctest arguments...]
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" "$@"
}

sanitized() {  # sanitized DIR SANITIZERS NAME...
  local dir=$1 sanitize=$2 targets=() labels
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARROW_SANITIZE="$sanitize" \
    -DQUARROW_GUI=OFF -DQUARROW_TESTS=ON -DQUARROW_WERROR=ON >/dev/null
  for name in "$@"; do targets+=("${name}_tests"); done
  # Each test program also builds what it starts (quarrow-host, quarrow-sign),
  # so the programs the tests run are instrumented as well.
  ninja -C "$dir" "${targets[@]}"
  labels=$(IFS='|'; echo "$*")
  ctest_in "$dir" -L "^($labels)\$"
}

group_format() {
  echo "== format"
  tools/format.sh check
}

group_native() {
  echo "== native tests"
  ninja -C "$BUILD"
  ctest_in "$BUILD"
}

group_tsan() {
  echo "== native tests under ThreadSanitizer"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    sanitized "$TSAN_BUILD" thread "${TSAN_TESTS[@]}"
}

group_asan() {
  echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  # Leaks count as failures. LeakSanitizer takes the stacks, registers and
  # thread-local storage of threads still running at exit as roots, so what a
  # thread not joined by then (scan workers, detached; the log writer, joined
  # only by a destructor that the programs never run) holds at exit is
  # reachable, not leaked; only memory nothing points to any more is.
  ASAN_OPTIONS="halt_on_error=1:detect_leaks=1" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    sanitized "$ASAN_BUILD" address,undefined "${ASAN_TESTS[@]}"
}

group_fuzz() {
  echo "== fuzz targets over their seed corpora"
  tools/fuzz.sh replay
}

group_frontend() {
  echo "== front-end tests"
  (cd frontend && npm run --silent test)
}

group_system() {
  echo "== whole-application tests"
  local scripts=() t
  for t in tests/system/*.sh; do
    [[ $t == tests/system/lib.sh ]] && continue  # sourced by the others
    if [[ ! -x $t ]]; then
      echo "$t is not executable (git update-index --chmod=+x $t)" >&2
      exit 1
    fi
    scripts+=("$t")
  done
  ((${#scripts[@]})) || { echo "no whole-application tests found" >&2; exit 1; }
  for t in "${scripts[@]}"; do
    echo "-- $t"
    "$t"
  done
}

group_package() {
  echo "== desktop integration and the .deb"
  tests/package/package.sh
}

ALL=(format native tsan asan fuzz frontend system package)
(($#)) || { sed -n '2,20p' "$0" >&2; exit 2; }
groups=()
for g in "$@"; do
  if [[ $g == all ]]; then
    groups+=("${ALL[@]}")
  elif declare -F "group_$g" >/dev/null; then
    groups+=("$g")
  else
    echo "tools/test.sh: no group '$g' (groups: ${ALL[*]} all)" >&2
    exit 2
  fi
done
for g in "${groups[@]}"; do "group_$g"; done
