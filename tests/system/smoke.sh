#!/usr/bin/env bash
# The self-check mode: one SMOKE_RESULT line with the fixture's totals (the
# final scan event's payload, as the page hands it to smoke_done), exit 0, no
# tray icon and no tray-menu window, and no hand-over to a running instance.
# Closing the last window in this mode ends the program; a page message
# nested a million deep is refused on the way. The self-check itself runs the
# program as shipped, without the test hooks.
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)
SCAN="${QUARROW_SCAN_BIN:-$(dirname "$QUARROW_SHIPPED")/quarrow-scan}"

make_fixture "$WORK/fixture"
$PY "$here/sni_watcher.py" "$WORK/watcher.txt" &
PIDS+=("$!")
for ((i = 0; i < 50; i++)); do grep -q ready "$WORK/watcher.txt" 2>/dev/null && break; sleep 0.1; done

# An ordinary instance is running; the self-check must not hand over to it.
"$QUARROW_SHIPPED" >"$WORK/desktop.txt" 2>&1 &
desktop=$!
PIDS+=("$desktop")
wait_log 'on_page_load fired' 30

rc=0
timeout 60 "$QUARROW_SHIPPED" --smoke "$WORK/fixture" >"$WORK/smoke.txt" 2>"$WORK/smoke.err" || rc=$?
((rc == 0)) || fail "smoke run exited with $rc: $(cat "$WORK/smoke.err")"
lines=$(grep -c '^SMOKE_RESULT ' "$WORK/smoke.txt" || true)
((lines == 1)) || fail "expected one SMOKE_RESULT line, got $lines: $(cat "$WORK/smoke.txt")"
expected=$("$SCAN" "$WORK/fixture")
# Both sizes as du counts them: the three files and every folder's own entry.
du_bytes=$(du -sb "$WORK/fixture" | cut -f1)
du_disk=$(du -s -B1 "$WORK/fixture" | cut -f1)
$PY - "$(grep '^SMOKE_RESULT ' "$WORK/smoke.txt")" "$expected" "$du_bytes" "$du_disk" <<'PYEOF' || fail "totals differ"
import json, sys
text = sys.argv[1][len("SMOKE_RESULT "):]
got = json.loads(text)
want = json.loads(sys.argv[2])
assert text == json.dumps(got, separators=(",", ":"), sort_keys=True), text
assert sorted(got) == ["bytes", "dirs", "disk", "elapsed_ms", "epoch", "files", "mounts", "t", "unreadable"], got
assert got["t"] == "done" and got["epoch"] == 1, got
for key in ("bytes", "disk", "files", "dirs", "mounts", "unreadable"):
    assert got[key] == want[key], (key, got, want)
assert got["bytes"] == int(sys.argv[3]) and got["disk"] == int(sys.argv[4]), (got, sys.argv[3:])
assert got["files"] == 3 and got["dirs"] == 3 and got["unreadable"] == 0 and got["mounts"] == 0, got
PYEOF
ok "smoke run: exit 0, one SMOKE_RESULT line: the final event's payload with the fixture's totals"

[[ $(grep -c registered "$WORK/watcher.txt" || true) == 1 ]] || fail "the smoke run registered a tray icon"
[[ $(count_log 'show_tray_menu|tray-menu') == 0 ]] || fail "tray-menu activity in smoke mode"
ok "smoke run: no tray icon (only the desktop instance registered)"
log_text | grep -q 'second instance started' && fail "the smoke run handed over to the desktop instance"
ok "smoke run does not hand over to a running instance"

# No scan (missing path): the run stays up until its window is closed. Before
# that, the page sends the bridge a message nested a million deep, straight
# through the message handler as any script of the page could.
cat >"$WORK/close.js" <<'JS'
(async () => {
  await new Promise((r) => setTimeout(r, 300));
  const n = 1000000;
  const deep = '{"kind":"cmd","cmd":"is_scanning","args":{"x":' + '['.repeat(n) + ']'.repeat(n) + '}}';
  const reply = JSON.parse(await window.webkit.messageHandlers.quarrow.postMessage(deep));
  await window.__QUARROW__.invoke('debug_log', { msg: 'TEST deep message: ' + JSON.stringify(reply) });
  await window.__QUARROW__.invoke('debug_log', { msg: 'TEST closing' });
  window.__QUARROW__.window.close();
})();
JS
rm -f "$LOG_DIR"/quarrow.log.*
kill "$desktop"
rc=0
QUARROW_TEST_SCRIPT="$WORK/close.js" timeout 60 "$QUARROW" --smoke "$WORK/missing" >"$WORK/close.txt" 2>&1 || rc=$?
((rc == 0)) || fail "closing the last window in smoke mode exited with $rc"
log_text | grep -qF 'TEST deep message: {"ok":false,"error":"invalid JSON: arrays and objects nested more than 512 deep","code":"other"}' ||
  fail "the deep message was not refused"
log_text | grep -q 'INFO brelt: app exit requested code=None' || fail "no exit request for the last window"
ok "a page message nested a million deep is refused, and the program carries on"
ok "smoke mode: closing the main window ends the program (exit requested code=None)"
