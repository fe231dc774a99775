#!/usr/bin/env bash
# Single instance: closing the main window only hides it; a second launch
# leaves with 0 and brings the first one's main window back, and a path it
# was given (a file manager's "Open With") is scanned there; the guard folder
# is private; a stale socket (first process killed) is replaced.
source "$(dirname "$0")/lib.sh"
start_tray_watcher  # with a tray icon closing the main window hides it

cat >"$WORK/hide.js" <<'JS'
(async () => {
  await new Promise((r) => setTimeout(r, 300));
  await window.__QUARROW__.window.close();
  await window.__QUARROW__.invoke('debug_log', { msg: 'TEST closed' });
})();
JS
QUARROW_TEST_SCRIPT="$WORK/hide.js" "$QUARROW" >"$WORK/first.txt" 2>&1 &
first=$!
PIDS+=("$first")
wait_log 'TEST closed' 30
sleep 0.3
[[ -z "$(visible_window Quarrow)" ]] || fail "closing the main window did not hide it"
kill -0 "$first" || fail "closing the main window ended the program"
ok "closing the main window hides it; the program keeps running"

[[ $(stat -c %a "$XDG_RUNTIME_DIR/com.quarrow.app") == 700 ]] || fail "guard folder is not private"
ok "guard folder mode 0700"

rc=0
(cd / && timeout 20 "$QUARROW" /some/path) >"$WORK/second.txt" 2>&1 || rc=$?
((rc == 0)) || fail "second launch exited with $rc"
wait_log 'INFO brelt: second instance started' 10
wait_visible Quarrow 10 >/dev/null || fail "second launch did not bring the main window back"
[[ $(xdotool search --onlyvisible --name '^Quarrow$' | wc -l) == 1 ]] || fail "a second main window appeared"
ok "second launch exits 0 and shows the first instance's main window"

# "Open With" while the program runs: the running instance scans what the
# second launch was given, a relative file name taken from the launch's own
# folder and standing for the folder that holds it.
make_fixture "$WORK/fixture"
rc=0
(cd "$WORK/fixture/a" && timeout 20 "$QUARROW" one) >"$WORK/open-with.txt" 2>&1 || rc=$?
((rc == 0)) || fail "second launch with a file exited with $rc"
wait_log "INFO brelt::commands: start_scan path=$WORK/fixture/a epoch=" 10
ok "a second launch's file is scanned by the running instance, as its folder"

# A crashed first instance leaves its socket behind.
kill -9 "$first"
wait "$first" 2>/dev/null || true
[[ -S "$XDG_RUNTIME_DIR/com.quarrow.app/instance.sock" ]] || fail "expected a stale socket"
loads=$(count_log 'on_page_load fired')
"$QUARROW" >"$WORK/third.txt" 2>&1 &
third=$!
PIDS+=("$third")
for ((i = 0; i < 300; i++)); do (($(count_log 'on_page_load fired') > loads)) && break; sleep 0.1; done
kill -0 "$third" || fail "the launch after a crash did not take over the stale socket"
rc=0
timeout 20 "$QUARROW" >"$WORK/fourth.txt" 2>&1 || rc=$?
((rc == 0)) || fail "launch after the takeover exited with $rc"
[[ $(count_log 'second instance started') == 3 ]] || fail "the new first instance did not receive the hand-over"
ok "a stale socket is replaced and the new instance takes hand-overs"
