#!/usr/bin/env bash
# The application started with no folder: the welcome overlay with its volume
# cards and the toolbar's drawn glyphs, photographed in both themes
# (build/artifacts/welcome-{light,dark}.png). Then the keyboard in the real
# window, with a tray icon: Ctrl+W closes it to the tray (the program runs
# on), a second launch brings it back, Ctrl+Q quits as the tray menu's Quit
# does.
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)
start_tray_watcher

{
  cat "$here/page_helpers.js"
  echo 'const CFG = { themes: ["light", "dark"], shotMs: 3000 };'
  cat "$here/welcome.js"
} >"$WORK/welcome.js"

QUARROW_TEST_SCRIPT="$WORK/welcome.js" "$QUARROW" >"$WORK/out.txt" 2>&1 &
pid=$!
PIDS+=("$pid")

wait_log 'APPTEST glyphs=' 60
glyphs=$(log_text | sed -n 's/.*APPTEST glyphs=//p' | tail -n1)
[[ "$glyphs" == drawn ]] || fail "toolbar glyphs: $glyphs"
ok "toolbar glyphs are drawn; no symbol in the page's text needs a font"

for theme in light dark; do
  wait_log "APPTEST (shot=$theme|error FAIL)" 60
  page_error
  look=$(log_text | sed -n 's/.*APPTEST look=//p' | tail -n1)
  [[ "$look" == "$theme" ]] || fail "the page shows theme $look, not $theme"
  shot="$ARTIFACTS/welcome-$theme.png"
  colours=$(window_shot "$shot")
  ok "$theme: welcome overlay photographed (build/artifacts/$(basename "$shot"), $colours colours)"
done

wait_log 'APPTEST keys' 30
id=$(wait_visible Quarrow 10) || fail "main window not visible"
xdotool windowfocus --sync "$id"
xdotool key --clearmodifiers ctrl+w
for ((i = 0; i < 50; i++)); do [[ -z "$(visible_window Quarrow)" ]] && break; sleep 0.1; done
[[ -z "$(visible_window Quarrow)" ]] || fail "Ctrl+W did not close the main window"
kill -0 "$pid" 2>/dev/null || fail "Ctrl+W ended the program"
ok "Ctrl+W closes the main window to the tray; the program runs on"

rc=0
timeout 20 "$QUARROW" >"$WORK/second.txt" 2>&1 || rc=$?
((rc == 0)) || fail "second launch exited with $rc"
id=$(wait_visible Quarrow 10) || fail "second launch did not bring the main window back"
xdotool windowfocus --sync "$id"
xdotool key --clearmodifiers ctrl+q
for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Ctrl+Q did not end the program"
rc=0
wait "$pid" || rc=$?
((rc == 0)) || fail "Ctrl+Q: the program exited with $rc"
log_text | grep -q 'INFO brelt: app exit requested code=Some(0)' || fail "Ctrl+Q: no exit request line"
log_text | grep -q 'INFO brelt: app exit$' || fail "Ctrl+Q: no exit line"
ok "Ctrl+Q quits with 0 and the tray menu's exit lines"
