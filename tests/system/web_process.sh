#!/usr/bin/env bash
# The two windows share one web process, so a crash of it blanks both pages:
# each loads its page again and the main window draws again. A process that
# dies again at once is left down instead of restarted in a loop.
source "$(dirname "$0")/lib.sh"

"$QUARROW" >"$WORK/out.txt" 2>&1 &
pid=$!
PIDS+=("$pid")
wait_loads() {
  local want=$1 i
  for ((i = 0; i < 300; i++)); do
    (($(count_log 'on_page_load fired') >= want)) && return 0
    sleep 0.1
  done
  fail "$(count_log 'on_page_load fired') page loads, expected $want"
}
kill_web_process() {
  local p
  for p in $(descendants "$pid"); do
    [[ "$(cat /proc/"$p"/comm 2>/dev/null)" == WebKitWebProces* ]] && kill -KILL "$p"
  done
  return 0
}

wait_loads 4  # each window's page started and finished
[[ $(web_processes "$pid") == 1 ]] || fail "expected one web process, found $(web_processes "$pid")"
kill_web_process
wait_log 'ERROR brelt::shell: web process of window `main` terminated' 10
wait_log 'ERROR brelt::shell: web process of window `tray-menu` terminated' 10
wait_loads 8
wait_visible Quarrow >/dev/null || fail "main window not visible"
for ((i = 0; i < 10; i++)); do
  sleep 1
  import -window root "$WORK/after-crash.png"
  colours=$(convert "$WORK/after-crash.png" -format '%k' info:)
  ((colours > 16)) && break
done
((colours > 16)) || fail "the main window stays blank after the crash ($colours colours)"
ok "both pages load again after their web process died; the main window draws ($colours colours)"

kill_web_process
wait_log 'window `main` not reloaded: its page crashed again within 10 s' 10
sleep 1
[[ $(count_log 'on_page_load fired') == 8 ]] || fail "a page that crashed again at once was loaded again"
kill -0 "$pid" || fail "the application ended"
ok "a second crash within 10 s is left down, and the application lives on"
