#!/usr/bin/env bash
# What a second launch hands to the running instance, and what the running
# instance accepts from its socket:
# - the path keeps its bytes: a folder whose name is not UTF-8 is scanned,
#   not a sibling named with U+FFFD;
# - a relative path is resolved by the launch that was given it, and refused
#   there when its working folder is gone; an absolute path and a bare
#   launch from such a folder still work;
# - a message is cut off at 256 KiB, a peer that stays silent is dropped
#   after 5 s, and a ninth launch while eight peers are served is turned
#   away at once and says so on its standard error.
source "$(dirname "$0")/lib.sh"

SOCK="$XDG_RUNTIME_DIR/com.quarrow.app/instance.sock"
# A hand-over while a scan is shown is asked about first; here every one is
# to be scanned, so the page answers Scan whenever the question appears.
# It says when the page's listeners are in place: a launch handed over
# before then would find no page listening.
cat >"$WORK/answer.js" <<'JS'
setInterval(() => document.getElementById('handover-scan')?.click(), 50);
const ready = setInterval(() => {
  if (document.documentElement.dataset.ready !== '1') return;
  clearInterval(ready);
  window.__QUARROW__.invoke('debug_log', { msg: 'HANDOVERTEST ready' });
}, 50);
JS
QUARROW_TEST_SCRIPT="$WORK/answer.js" "$QUARROW" >"$WORK/first.txt" 2>&1 &
first=$!
PIDS+=("$first")
wait_log 'HANDOVERTEST ready' 30

# launch DIR ARGS...: a second launch from DIR (which may be gone by then:
# DIR is removed first when REMOVE_DIR is set); its status in RC, its
# standard error in $WORK/second.err.
launch() {
  local dir=$1
  shift
  RC=0
  (
    cd "$dir"
    [[ -z ${REMOVE_DIR:-} ]] || rmdir "$dir"
    exec timeout 20 "$QUARROW" "$@"
  ) >"$WORK/second.out" 2>"$WORK/second.err" || RC=$?
}

# next_scan COUNT: the first start_scan line after COUNT of them, as
# "PATH EPOCH" with the path as the log writes it.
next_scan() {
  local i line
  for ((i = 0; i < 300; i++)); do
    line=$(log_text | grep -F 'start_scan path=' | sed -n "$(($1 + 1))p")
    if [[ -n $line ]]; then
      line=${line#*start_scan path=}
      # "PATH epoch=N one_file_system=…": the path, then the number alone.
      local rest=${line##* epoch=}
      echo "${line% epoch=*} ${rest%% *}"
      return 0
    fi
    sleep 0.1
  done
  fail "no new scan after $1"
}

# files_of EPOCH: the file count of that scan's summary.
files_of() {
  wait_log "scan summary epoch=$1 " 30
  log_text | sed -n "s/.*scan summary epoch=$1 .* files=\([0-9]*\) .*/\1/p" | tail -n1
}

# Two folders that a lossy hand-over confuses: "caf" and a byte that is not
# UTF-8 (one file), and "caf" with U+FFFD, which replaces it (three files).
tree="$WORK/tree"
bad=$'caf\xff' look=$'caf\xef\xbf\xbd'
mkdir -p "$tree/$bad" "$tree/$look"
head -c 1000 /dev/zero >"$tree/$bad/one"
for n in 1 2 3; do head -c 1000 /dev/zero >"$tree/$look/f$n"; done
for arg in "$bad" "$tree/$bad"; do
  scans=$(count_log 'start_scan path=')
  launch "$tree" "$arg"
  ((RC == 0)) || fail "second launch with $(printf %q "$arg") exited with $RC: $(cat "$WORK/second.err")"
  read -r path epoch <<<"$(next_scan "$scans")"
  [[ $path == "$tree/caf\\xff" ]] || fail "handed over $(printf %q "$arg"), scanned $path"
  [[ $(files_of "$epoch") == 1 ]] || fail "the scan of $path did not count its one file"
done
log_text | grep -qF "start_scan path=$tree/$look" && fail "the look-alike folder was scanned"
ok "a folder name that is not UTF-8 reaches the running instance byte for byte, relative or absolute"

# From a working folder that is gone: a relative path cannot be resolved and
# is refused by the launch itself; an absolute path and a bare launch work.
scans=$(count_log 'start_scan path=')
seconds=$(count_log 'second instance started')
mkdir "$WORK/gone"
REMOVE_DIR=1 launch "$WORK/gone" one
((RC != 0)) || fail "a relative path from a removed working folder was handed over"
grep -q 'working folder' "$WORK/second.err" ||
  fail "the refusal does not say why: $(cat "$WORK/second.err")"
mkdir "$WORK/gone"
REMOVE_DIR=1 launch "$WORK/gone" "$tree/$look"
((RC == 0)) || fail "an absolute path from a removed working folder exited with $RC: $(cat "$WORK/second.err")"
# Hand-overs are served in order, so the refused one would have come first.
read -r path epoch <<<"$(next_scan "$scans")"
[[ $path == "$tree/$look" ]] || fail "from a removed working folder, scanned $path"
[[ $(files_of "$epoch") == 3 ]] || fail "the scan of $path did not count its three files"
mkdir "$WORK/gone"
REMOVE_DIR=1 launch "$WORK/gone"
((RC == 0)) || fail "a bare launch from a removed working folder exited with $RC"
wait_log "second instance started" 10
for ((i = 0; i < 100; i++)); do
  (($(count_log 'second instance started') == seconds + 2)) && break
  sleep 0.1
done
(($(count_log 'second instance started') == seconds + 2)) || fail "the bare launch did not reach the running instance"
(($(count_log 'start_scan path=') == scans + 1)) || fail "a refused or bare launch started a scan"
ok "from a removed working folder a relative path is refused; an absolute path and a bare launch work"

# 20 MiB with no line end: the running instance reads at most 256 KiB and
# then closes, so the sender meets a closed socket long before the end.
$PY - "$SOCK" >"$WORK/flood.txt" <<'PYEOF'
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.settimeout(15)
sent, chunk, how = 0, b"x" * 65536, "all"
try:
    while sent < 20 << 20:
        sent += s.send(chunk)
except (BrokenPipeError, ConnectionResetError):
    how = "closed"
except OSError as e:
    how = "error:" + type(e).__name__
print(how, sent)
PYEOF
read -r how sent <"$WORK/flood.txt"
[[ $how == closed ]] || fail "a 20 MiB message without a line end: $how after $sent bytes"
((sent < 4 << 20)) || fail "the running instance took $sent bytes of one message"
kill -0 "$first" || fail "the flood ended the running instance"
ok "a message without a line end is cut off ($sent bytes taken of 20 MiB)"

# Eight silent peers fill every place; the ninth launch is turned away at
# once, and each silent one is dropped after 5 s.
$PY - "$SOCK" >"$WORK/idle.txt" <<'PYEOF' &
import socket, sys, time
peers = []
for _ in range(8):
    s = socket.socket(socket.AF_UNIX)
    s.connect(sys.argv[1])
    peers.append((s, time.monotonic()))
print("ready", flush=True)
for s, since in peers:
    s.settimeout(20)
    try:
        closed = s.recv(1) == b""
    except OSError:
        closed = False
    print("closed" if closed else "open", round(time.monotonic() - since, 1), flush=True)
PYEOF
idle=$!
PIDS+=("$idle")
for ((i = 0; i < 100; i++)); do grep -q ready "$WORK/idle.txt" && break; sleep 0.1; done
grep -q ready "$WORK/idle.txt" || fail "the eight silent peers did not connect"
scans=$(count_log 'start_scan path=')
launch "$tree" "$tree/$look"
((RC != 0)) || fail "a ninth launch was served while eight peers were"
grep -q 'busy' "$WORK/second.err" || fail "the ninth launch does not say why: $(cat "$WORK/second.err")"
wait "$idle" || fail "the silent peers' watcher failed"
(($(grep -c '^closed' "$WORK/idle.txt") == 8)) || fail "silent peers were kept: $(cat "$WORK/idle.txt")"
while read -r state after; do
  [[ $state == closed ]] || continue
  # Dropped for silence, not at once: 5 s from being accepted.
  awk -v t="$after" 'BEGIN { exit !(t >= 4.5) }' || fail "a silent peer was dropped after only ${after}s"
done <"$WORK/idle.txt"
launch "$tree" "$tree/$look"
((RC == 0)) || fail "a launch after the silent peers were dropped exited with $RC"
read -r path epoch <<<"$(next_scan "$scans")"
[[ $path == "$tree/$look" ]] || fail "after the silent peers, scanned $path"
ok "a ninth launch is turned away and says so; silent peers are dropped after 5 s"

# `ncdu -o- | quarrow -f -` while Quarrow runs: the pipe is kept in a private
# file, handed over as a saved scan, opened (not scanned), and the file is
# removed once read. A terminal on standard input is refused at once.
opened=$(count_log 'open_scan done epoch=')
scans=$(count_log 'start_scan path=')
RC=0
(cd "$tree" && ncdu -0 -o- "$tree" | timeout 20 "$QUARROW" -f -) >"$WORK/second.out" 2>"$WORK/second.err" || RC=$?
((RC == 0)) || fail "quarrow -f - exited with $RC: $(cat "$WORK/second.err")"
for ((i = 0; i < 200; i++)); do
  (($(count_log 'open_scan done epoch=') > opened)) && break
  sleep 0.1
done
(($(count_log 'open_scan done epoch=') > opened)) || fail "the piped scan was not opened: $(log_text | tail -n 5)"
log_text | grep 'open_scan done epoch=' | tail -n1 | grep -q ' files=4 ' ||
  fail "the piped scan did not hold the tree's four files: $(log_text | grep 'open_scan done' | tail -n1)"
(($(count_log 'start_scan path=') == scans)) || fail "a piped saved scan started a scan"
for ((i = 0; i < 50; i++)); do
  compgen -G "$XDG_RUNTIME_DIR/com.quarrow.app/stdin-*" >/dev/null || break
  sleep 0.1
done
compgen -G "$XDG_RUNTIME_DIR/com.quarrow.app/stdin-*" >/dev/null && fail "the spooled copy was kept after it was read"
RC=0
$PY -c 'import os, pty, sys
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1], "-f", "-"])
out = b""
while True:
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    out += chunk
_, status = os.waitpid(pid, 0)
sys.stdout.write(out.decode(errors="replace"))
sys.exit(os.waitstatus_to_exitcode(status))' "$QUARROW" >"$WORK/tty.txt" 2>&1 || RC=$?
((RC != 0)) || fail "quarrow -f - on a terminal did not refuse"
grep -q 'terminal' "$WORK/tty.txt" || fail "the refusal on a terminal does not say why: $(cat "$WORK/tty.txt")"
ok "a saved scan piped to a second launch is opened by the running one, and its spooled copy removed"

# A second launch in the first moments of the first, before its page
# listens: the offer waits, and the page takes it once it has loaded.
kill "$first"
wait "$first" 2>/dev/null || true
rm -f "$SOCK"  # the killed instance's, so the wait below sees the new one's
"$QUARROW" >"$WORK/early.txt" 2>&1 &
early=$!
PIDS+=("$early")
for ((i = 0; i < 200; i++)); do [[ -S $SOCK ]] && break; sleep 0.05; done
loads=$(count_log 'on_page_load fired')
scans=$(count_log 'start_scan path=')
launch "$tree" "$tree/$look"
((RC == 0)) || fail "an early second launch exited with $RC: $(cat "$WORK/second.err")"
(($(count_log 'on_page_load fired') == loads)) || echo "note: the page had loaded before the hand-over" >&2
read -r path epoch <<<"$(next_scan "$scans")"
[[ $path == "$tree/$look" ]] || fail "an early hand-over scanned $path"
ok "a hand-over made before the page listens is taken once it does"
