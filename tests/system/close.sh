#!/usr/bin/env bash
# Closing the main window as a desktop application does. With no tray icon (a
# stock GNOME session has no StatusNotifierWatcher) the window's × and Ctrl+W
# quit: nothing could bring a hidden window back, and a hidden program would
# run on unseen. With a tray icon they hide the window, and the first close
# of a run says so in a desktop notification. Ctrl+Q always quits.
source "$(dirname "$0")/lib.sh"

notes="$WORK/notifications.txt"
start_service notifications "$notes"
notifications() { grep -c '"method": "Notify"' "$notes" || true; }

# ended PID: waits up to 10 s for the process to end; END_RC is its exit
# status, or "running".
ended() {
  local i
  END_RC=0
  for ((i = 0; i < 100; i++)); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$1" 2>/dev/null; then
    END_RC=running
    return
  fi
  wait "$1" || END_RC=$?
}

focus_main() {
  local id
  id=$(wait_visible Quarrow 20) || fail "main window not visible"
  xdotool windowfocus --sync "$id"
}

# The window's own close button, clicked in the page once it has loaded.
cat >"$WORK/close-button.js" <<'EOF'
(async () => {
  await new Promise((r) => setTimeout(r, 500));
  document.querySelector('.ozk-winheader-close').click();
})();
EOF

# --- no tray icon: closing quits ---------------------------------------------
for how in button ctrl+w; do
  rm -f "$LOG_DIR"/quarrow.log.*
  if [[ $how == button ]]; then
    QUARROW_TEST_SCRIPT="$WORK/close-button.js" "$QUARROW" >"$WORK/$how.txt" 2>&1 &
  else
    "$QUARROW" >"$WORK/$how.txt" 2>&1 &
  fi
  pid=$!
  PIDS+=("$pid")
  wait_log 'on_page_load fired' 30
  if [[ $how == ctrl+w ]]; then
    wait_log 'no StatusNotifierWatcher on the session bus' 10
    focus_main
    xdotool key --clearmodifiers ctrl+w
  fi
  ended "$pid"
  [[ $END_RC == 0 ]] || fail "$how with no tray icon: the program is $END_RC"
  log_text | grep -q 'INFO brelt: main window closed and no tray icon is shown: quitting' ||
    fail "$how: no line saying why it quit"
  log_text | grep -q 'INFO brelt: app exit requested code=Some(0)' || fail "$how: no exit request"
  ok "no tray icon: $how closes the main window and the program quits with 0"
done
[[ $(notifications) == 0 ]] || fail "quitting sent a notification: $(cat "$notes")"

# --- a tray icon: closing hides, told once a run --------------------------------
start_tray_watcher
rm -f "$LOG_DIR"/quarrow.log.*
"$QUARROW" >"$WORK/tray.txt" 2>&1 &
pid=$!
PIDS+=("$pid")
for ((i = 0; i < 100; i++)); do grep -q "registered org.kde.StatusNotifierItem-$pid-1" "$WORK/watcher.txt" && break; sleep 0.1; done
wait_log 'tray icon registered with the StatusNotifierWatcher' 10
wait_log 'on_page_load fired' 30
sleep 1
focus_main
xdotool key --clearmodifiers ctrl+w
for ((i = 0; i < 50; i++)); do [[ -z "$(visible_window Quarrow)" ]] && break; sleep 0.1; done
[[ -z "$(visible_window Quarrow)" ]] || fail "Ctrl+W with a tray icon did not hide the main window"
kill -0 "$pid" 2>/dev/null || fail "Ctrl+W with a tray icon ended the program"
for ((i = 0; i < 100; i++)); do (($(notifications) >= 1)) && break; sleep 0.1; done
[[ $(notifications) == 1 ]] || fail "expected one notification, got: $(cat "$notes")"
$PY - "$notes" <<'PYEOF' || fail "the notification: $(grep Notify "$notes")"
import json, sys
calls = [json.loads(l) for l in open(sys.argv[1]) if '"Notify"' in l]
app, replaces, icon, summary, body, actions, hints, timeout = calls[0]["args"]
assert (app, summary) == ("Quarrow", "Quarrow"), (app, summary)
assert body.startswith("Quarrow keeps running in the tray."), body
assert hints.get("desktop-entry") == "com.quarrow.app", hints
PYEOF
ok "a tray icon: Ctrl+W hides the window, the program runs on, and a notification says so"

rc=0
timeout 20 "$QUARROW" >"$WORK/again.txt" 2>&1 || rc=$?
((rc == 0)) || fail "second launch exited with $rc"
focus_main
xdotool key --clearmodifiers ctrl+w
for ((i = 0; i < 50; i++)); do [[ -z "$(visible_window Quarrow)" ]] && break; sleep 0.1; done
[[ -z "$(visible_window Quarrow)" ]] || fail "the second Ctrl+W did not hide the main window"
sleep 1
[[ $(notifications) == 1 ]] || fail "the second close notified again: $(cat "$notes")"
ok "the second close of the run hides the window without another notification"

timeout 20 "$QUARROW" >"$WORK/third.txt" 2>&1 || fail "third launch failed"
focus_main
xdotool key --clearmodifiers ctrl+q
ended "$pid"
[[ $END_RC == 0 ]] || fail "Ctrl+Q with a tray icon: the program is $END_RC"
ok "Ctrl+Q quits with 0, tray icon or not"
