# Shared by the whole-application tests. Each test script sources this file
# first: it re-runs the script inside its own D-Bus session and virtual
# display, and gives it a private home, data folder and runtime folder.
#
# The tests run quarrow-test, the application with the hooks they drive it by
# (tests/system/test_app.cpp); QUARROW_SHIPPED is the program as shipped,
# which has none.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
QUARROW="${QUARROW_BIN:-$ROOT/build/quarrow-test}"
QUARROW_SHIPPED="${QUARROW_SHIPPED_BIN:-$ROOT/build/quarrow}"
ARTIFACTS="$ROOT/build/artifacts"
PY=/usr/bin/python3  # Debian's, which has the GObject bindings

# A test that needs a larger screen sets QUARROW_TEST_SCREEN before sourcing this file.
if [[ -z "${QUARROW_SYSTEM_TEST_INNER:-}" ]]; then
  export QUARROW_SYSTEM_TEST_INNER=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 ${QUARROW_TEST_SCREEN:-1280x1024x24}" "$0" "$@"
fi

WORK=$(mktemp -d /tmp/quarrow-systest.XXXXXX)
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/data" XDG_RUNTIME_DIR="$WORK/run"
export XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$WORK/config"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$ARTIFACTS"
chmod 700 "$XDG_RUNTIME_DIR"
LOG_DIR="$XDG_DATA_HOME/com.quarrow.app/logs"
export NO_AT_BRIDGE=1  # no accessibility bus: faster, quieter start

PIDS=()
TIDY=("$WORK")  # folders removed at the end, besides the processes in PIDS
MOUNTS=()       # file systems a test mounted, unmounted before the folders go
cleanup() {
  local rc=$? pid try dir
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  for dir in "${MOUNTS[@]}"; do umount "$dir" 2>/dev/null || umount -l "$dir" 2>/dev/null || true; done
  # WebKit's helper processes may still be writing their caches for a moment
  # after the app quits; tidying up must never decide the test's result.
  for dir in "${TIDY[@]}"; do
    for try in 1 2 3; do
      rm -rf "$dir" 2>/dev/null && break
      sleep "$try"
    done
  done
  return "$rc"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- log:" >&2
  cat "$LOG_DIR"/quarrow.log.* >&2 2>/dev/null || true
  exit 1
}
# Every check that passed says ok, numbered in its script; one that cannot
# run here says why through skip, the only way to leave one out. Under CI
# (CI set, as .ci/run sets it) every check must run: a skip fails there.
CHECKS=0
ok() {
  CHECKS=$((CHECKS + 1))
  echo "ok $CHECKS - $*"
}
skip() {
  [[ -z "${CI:-}" ]] || fail "skipped under CI, where every check must run: $*"
  CHECKS=$((CHECKS + 1))
  echo "ok $CHECKS # SKIP $*"
}

log_text() { cat "$LOG_DIR"/quarrow.log.* 2>/dev/null || true; }

# wait_log PATTERN [SECONDS]: until an extended regex appears in the log.
wait_log() {
  local pattern=$1 limit=${2:-30} i
  for ((i = 0; i < limit * 10; i++)); do
    log_text | grep -Eq -- "$pattern" && return 0
    sleep 0.1
  done
  fail "no log line matching: $pattern"
}

count_log() { log_text | grep -Ec -- "$1" || true; }

# icon_argb_sums: "SIZE SHA256" per line for each designed icon PNG, the hash
# taken over its pixels as ARGB32 in network byte order (how the tray and
# the window manager carry an icon).
icon_argb_sums() {
  local png n
  for png in "$ROOT"/data/icons/hicolor/*x*/apps/quarrow.png; do
    n=$(basename "$(dirname "$(dirname "$png")")")
    n=${n%%x*}
    echo "$n $(convert "$png" -depth 8 rgba:- | $PY -c '
import hashlib, sys
d = sys.stdin.buffer.read()
argb = bytearray(len(d))
argb[0::4], argb[1::4], argb[2::4], argb[3::4] = d[3::4], d[0::4], d[1::4], d[2::4]
print(hashlib.sha256(argb).hexdigest())')"
  done
}

# visible_window NAME: the X window id of a mapped window with exactly that title.
visible_window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }

wait_visible() {
  local name=$1 limit=${2:-15} i id
  for ((i = 0; i < limit * 10; i++)); do
    id=$(visible_window "$name")
    [[ -n "$id" ]] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# descendants PID: the processes below PID, children first, one a line.
descendants() {
  local p c
  for p in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    echo "$p"
    descendants "$p"
  done
}

# web_processes PID: how many WebKit web processes run below PID.
web_processes() {
  local p n=0
  for p in $(descendants "$1"); do
    [[ "$(cat /proc/"$p"/comm 2>/dev/null)" == WebKitWebProces* ]] && n=$((n + 1))
  done
  echo "$n"
}

# The page scripts of the whole-application tests (QUARROW_TEST_SCRIPT) report
# through the log as "APPTEST name=value" lines, and a failed step as
# "APPTEST error FAIL ...".
#   apptest NAME       the latest value reported under NAME
#   page_error [WHAT]  fails the test when the page script reported a failure
#   window_shot FILE   a screenshot of the visible main window into FILE, failing
#                      when it looks blank; prints its number of colours
#   page_script OUT SRC  writes the script: page_helpers.js, then
#                      `const CFG = <the JSON on standard input>;`, then SRC
apptest() { log_text | sed -n "s/.*APPTEST $1=//p" | tail -n1; }
page_script() {
  {
    cat "$ROOT/tests/system/page_helpers.js"
    printf 'const CFG = %s;\n' "$(cat)"
    cat "$2"
  } >"$1"
}
page_error() {
  local err
  err=$(log_text | grep -E 'APPTEST error FAIL' || true)
  [[ -z "$err" ]] || fail "${1:+$1: }page script: $err"
}
window_shot() {
  local file=$1 id colours
  id=$(wait_visible Quarrow 10) || fail "main window not visible"
  import -window "$id" "$file" 2>/dev/null || import -window root "$file"
  colours=$(identify -format '%k' "$file")
  ((colours > 100)) || fail "$(basename "$file") looks blank ($colours colours)"
  echo "$colours"
}

# start_tray_watcher: a StatusNotifierWatcher on the session bus
# (sni_watcher.py), so that the application's tray icon is taken and closing
# the main window hides it instead of quitting; registrations are appended to
# $WORK/watcher.txt.
start_tray_watcher() {
  local i
  $PY "$ROOT/tests/system/sni_watcher.py" "$WORK/watcher.txt" &
  PIDS+=("$!")
  for ((i = 0; i < 100; i++)); do grep -q '^ready' "$WORK/watcher.txt" 2>/dev/null && return 0; sleep 0.1; done
  fail "the test's StatusNotifierWatcher did not start"
}

# start_service KIND FILE: a stand-in desktop service on the session bus
# (desktop_services.py: notifications, file-manager) recording its calls in
# FILE, one JSON line each; its process id in SERVICE_PID.
start_service() {
  local i
  $PY "$ROOT/tests/system/desktop_services.py" "$1" "$2" &
  SERVICE_PID=$!
  PIDS+=("$SERVICE_PID")
  for ((i = 0; i < 100; i++)); do grep -q '"ready"' "$2" 2>/dev/null && return 0; sleep 0.1; done
  fail "the test's $1 service did not start"
}

# A tree of whole 4 KiB blocks of random data, so nothing is sparse or
# compressed, with sizes far enough apart that a folder's own block cannot
# change the order: alpha/ 10 blocks (a2.bin 5, a1.bin 3, a3.bin 2),
# gamma.bin 7, beta/ 4 (b1.bin), delta.bin 1.
make_block_fixture() {
  local dir=$1
  mkdir -p "$dir/alpha" "$dir/beta"
  blocks() { head -c $(($2 * 4096)) /dev/urandom >"$1"; }
  blocks "$dir/alpha/a1.bin" 3
  blocks "$dir/alpha/a2.bin" 5
  blocks "$dir/alpha/a3.bin" 2
  blocks "$dir/gamma.bin" 7
  blocks "$dir/beta/b1.bin" 4
  blocks "$dir/delta.bin" 1
}

# A small tree: 3 folders, 3 files, 6000 bytes.
make_fixture() {
  local dir=$1
  mkdir -p "$dir/a/b" "$dir/c"
  head -c 1000 /dev/zero >"$dir/a/one"
  head -c 2000 /dev/zero >"$dir/a/b/two"
  head -c 3000 /dev/zero >"$dir/c/three"
}

# start_two_monitors: an X server with two 1280x1024 monitors side by side,
# its name in TWO_MONITORS (":N"). Xvfb has a single RandR output and GTK
# counts monitors by outputs, so this is Xorg with the dummy video driver,
# which offers several; its second output is given a mode next to the first.
# Xorg with a configuration of our own needs root; otherwise TWO_MONITORS
# stays empty and the caller says what it skipped.
start_two_monitors() {
  TWO_MONITORS=""
  ((EUID == 0)) || return 0
  local conf="$WORK/xorg-dummy.conf" n i pid mode=1280x1024_60
  cat >"$conf" <<'XEOF'
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
EndSection
XEOF
  for ((n = 40; n < 100; n++)); do
    [[ -e "/tmp/.X$n-lock" || -e "/tmp/.X11-unix/X$n" ]] && continue
    Xorg ":$n" -noreset -nolisten tcp -config "$conf" -logfile "$WORK/xorg-$n.log" >"$WORK/xorg-$n.out" 2>&1 &
    pid=$!
    for ((i = 0; i < 100; i++)); do
      DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
      PIDS+=("$pid")
      TWO_MONITORS=":$n"
      break
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  [[ -n "$TWO_MONITORS" ]] || fail "Xorg with the dummy driver did not start: $(tail -n 5 "$WORK"/xorg-*.out 2>/dev/null)"
  (
    export DISPLAY=$TWO_MONITORS
    xrandr --newmode "$mode" 108.00 1280 1328 1440 1688 1024 1025 1028 1066 +hsync +vsync
    xrandr --addmode DUMMY0 "$mode"
    xrandr --addmode DUMMY1 "$mode"
    xrandr --output DUMMY0 --mode "$mode" --pos 0x0 --output DUMMY1 --mode "$mode" --pos 1280x0
    # GTK reads the outputs without probing them, and the server reports the
    # second one connected only after a probe, which a plain query does.
    xrandr >/dev/null
  ) || fail "could not set up two monitors on $TWO_MONITORS"
}
