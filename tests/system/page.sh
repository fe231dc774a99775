#!/usr/bin/env bash
# The page-side API, the command bridge and the asset server, driven from the
# real pages: rejections, the policy header and its effect, names that must
# not run as script, each window's own commands only (both pages in one web
# process), Preferences and Quit
# from the tray menu's page, and a screenshot of the main window.
source "$(dirname "$0")/lib.sh"

odd_name=$'x"\');window.__pwned=1;<img src=x onerror=window.__pwned=2><script>window.__pwned=3<\\script>\u2028${1+1}'
odd_root="$WORK/fixture/$odd_name"
mkdir -p "$odd_root/$odd_name"
head -c 500 /dev/zero >"$odd_root/$odd_name/file"
$PY - "$odd_root" "$odd_name" "$WORK/checks.js" "$(dirname "$0")/page_checks.js" <<'PYEOF'
import json, sys
root, name, out, src = sys.argv[1:5]
with open(out, "w") as f:
    f.write("const CHECK = %s;\n" % json.dumps({"oddRoot": root, "oddName": name}))
    f.write(open(src).read())
PYEOF

QUARROW_TEST_SCRIPT="$WORK/checks.js" QUARROW_TEST_TRAY_SCRIPT="$(dirname "$0")/tray_checks.js" \
  "$QUARROW" >"$WORK/out.txt" 2>&1 &
pid=$!
PIDS+=("$pid")
wait_log 'TEST screenshot-now' 60
id=$(wait_visible Quarrow) || fail "main window not visible"
# The first frame of the web process may come a little after the load.
for ((i = 0; i < 5; i++)); do
  sleep 1
  import -window root "$ARTIFACTS/main-window.png"
  colours=$(convert "$ARTIFACTS/main-window.png" -format '%k' info:)
  ((colours > 16)) && break
done
((colours > 16)) || fail "screenshot looks blank ($colours colours)"
ok "screenshot has $colours colours (build/artifacts/main-window.png)"

# Both pages run in one web process; the refusals below (tray-no-*,
# main-no-*) show that each still gets only its own window's commands.
wait_log 'TEST tray-label ok' 60
n=$(web_processes "$pid")
[[ "$n" == 1 ]] || fail "the two windows run in $n web processes, expected one shared"
ok "both windows share one web process"

wait_log 'TEST checks-done' 90
for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the tray page's quit did not end the program"
rc=0
wait "$pid" || rc=$?
((rc == 0)) || fail "quit from the tray menu exited with $rc"
ok "tray_menu_action quit from the tray page exits 0"

fails=$(log_text | grep -E 'TEST .* FAIL' || true)
[[ -z "$fails" ]] || fail "page checks failed: $fails"
for name in label version global-not-writable unknown-command bad-argument missing-argument error-code \
  service-outside-set opener-javascript-url opener-file-url allowed-service asset-tray-page \
  asset-fallback-main-page asset-policy-header style-nonce-filled policy-blocks-foreign-fetch \
  policy-blocks-local-services odd-name-event odd-name-reply no-injected-script-ran updater-wired \
  main-no-resize-tray-menu main-no-tray-menu-action smoke-done-refused open-settings-event \
  tray-label tray-no-start-scan tray-no-export tray-no-open-explorer tray-no-list-children \
  tray-no-opener tray-no-process-exit; do
  log_text | grep -q "TEST $name ok" || fail "page check $name did not report"
  ok "$name"
done
log_text | grep -q 'INFO brelt: app exit requested code=Some(0)' || fail "no exit request line"
log_text | grep -q 'INFO brelt: app exit$' || fail "no exit line"
ok "run events logged"
