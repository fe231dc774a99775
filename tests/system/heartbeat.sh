#!/usr/bin/env bash
# The heartbeat watchdog as wired into the program: a page that freezes
# during a scan is reported once at ERROR, and its return at INFO.
source "$(dirname "$0")/lib.sh"

make_fixture "$WORK/fixture"
$PY - "$WORK/fixture" "$WORK/freeze.js" <<'PYEOF'
import json, sys
root, out = sys.argv[1:3]
with open(out, "w") as f:
    f.write("const ROOT = %s;\n" % json.dumps(root))
    f.write("""
(async () => {
  const Q = window.__QUARROW__;
  await Q.invoke('start_scan', { path: ROOT });
  await Q.invoke('scan_heartbeat', {});
  await Q.invoke('debug_log', { msg: 'TEST freezing' });
  setTimeout(() => {
    // A renderer stuck in a long task: no heartbeats for 12 s.
    const end = Date.now() + 12000;
    while (Date.now() < end) {}
    Q.invoke('scan_heartbeat', {});
  }, 50);
})();
""")
PYEOF
QUARROW_TEST_SCRIPT="$WORK/freeze.js" "$QUARROW" >"$WORK/out.txt" 2>&1 &
PIDS+=("$!")
wait_log 'TEST freezing' 30
wait_log 'ERROR brelt: webview heartbeat lost [0-9]+ms — 渲染进程疑似崩溃/冻结\(扫描中心跳对账\)' 20
ok "a silent page during a scan is reported at ERROR"
wait_log 'INFO brelt: webview heartbeat recovered \(静默 [0-9]+ms 后恢复\)' 20
[[ $(count_log 'webview heartbeat lost') == 1 ]] || fail "the loss was reported more than once"
ok "its return is reported at INFO, the loss only once"
