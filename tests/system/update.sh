#!/usr/bin/env bash
# A signed update, end to end, in the real application: a local HTTPS server
# (its own certificate authority) offers version 0.9.12, signed with a key
# made for this run. About 10 s after start the dialog offers it; "Update now"
# downloads it with a moving progress bar; "Install and Restart" replaces the
# program file and runs the new one with the same arguments.
#
# The new "version" is a small script that records how it was started, padded
# to 2 MiB so that the download takes a few seconds.
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)
SIGNER="${QUARROW_SIGN:-$ROOT/build/quarrow-sign}"
[[ -x "$QUARROW" && -x "$SIGNER" ]] || fail "build quarrow-test and quarrow-sign first"

srv="$WORK/server" files="$WORK/server/files" app="$WORK/app"
mkdir -p "$srv" "$files" "$app"
bash "$ROOT/tests/native/updater/make_test_ca.sh" "$srv"
pubkey=$("$SIGNER" keygen "$srv/release.key")

# The server lives as long as this script holds its standard input open.
mkfifo "$srv/stdin"
$PY -I -S "$ROOT/tests/native/updater/https_server.py" "$srv/server.pem" "$srv/server.key" "$files" \
  <"$srv/stdin" >"$srv/port.txt" &
PIDS+=("$!")
exec 9>"$srv/stdin"
for ((i = 0; i < 100; i++)); do grep -q '^PORT ' "$srv/port.txt" && break; sleep 0.1; done
port=$(sed -n 's/^PORT //p' "$srv/port.txt")
[[ -n "$port" ]] || fail "the update server did not start"

marker="$WORK/restarted.txt"
new="$files/quarrow-0.9.12"
{
  printf '#!/bin/sh\n'
  printf 'printf "%%s\\n" "$0" "$@" > "%s"\n' "$marker"
  printf 'exit 0\n'
  head -c $((2 << 20)) /dev/zero | tr '\0' '#'
} >"$new"
QUARROW_SIGN="$SIGNER" bash "$ROOT/tools/release-sign.sh" --key "$srv/release.key" --file "$new" \
  --version 0.9.12 --url "https://127.0.0.1:$port/slow/quarrow-0.9.12" \
  --notes "Faster scans. <b>not bold</b>" --out "$files/latest.json" >/dev/null

# A copy of the program, so that the update replaces it and not the build's.
cp "$QUARROW" "$app/quarrow"
before=$(sha256sum <"$app/quarrow")

cat "$here/page_helpers.js" "$here/update.js" >"$WORK/update.js"
rm -f "$LOG_DIR"/quarrow.log.*
# An option whose value holds a space (GTK's --class, which changes nothing
# the test looks at): the restart must pass it on as it was.
LANG=C.UTF-8 LC_ALL=C.UTF-8 QUARROW_TEST_SCRIPT="$WORK/update.js" \
  QUARROW_TEST_UPDATE_ENDPOINT="https://127.0.0.1:$port/files/latest.json" \
  QUARROW_TEST_UPDATE_PUBKEY="$pubkey" QUARROW_TEST_UPDATE_CA_FILE="$srv/ca.pem" \
  "$app/quarrow" --class "two words" 9>&- >"$WORK/out.txt" 2>&1 &
APP_PID=$!
PIDS+=("$APP_PID")

# shot NAME: a screenshot of the main window once the page asks for it.
shot() {
  wait_log "APPTEST (shot=$1|error FAIL)" "$2"
  page_error
  local id file="$ARTIFACTS/update-$1.png"
  id=$(wait_visible Quarrow 10) || fail "main window not visible"
  # WebKit paints a moment after the page's change; the page holds still.
  sleep 0.7
  import -window "$id" "$file" 2>/dev/null || import -window root "$file"
  ok "screenshot of the $1 dialog (build/artifacts/$(basename "$file"), $(identify -format '%k' "$file") colours)"
}

shot offered 60
appeared=$(apptest appeared_ms)
((appeared >= 9500 && appeared <= 25000)) || fail "the dialog appeared ${appeared} ms after the page started"
[[ "$(apptest title)" == "New version 0.9.12" ]] || fail "dialog title: $(apptest title)"
[[ "$(apptest notes)" == '"Faster scans. <b>not bold</b>"' && "$(apptest notes_elements)" == 0 ]] ||
  fail "release notes shown as $(apptest notes) with $(apptest notes_elements) elements"
[[ "$(apptest offered_buttons)" == "Later|Update now" ]] || fail "offered buttons: $(apptest offered_buttons)"
ok "the scheduled check offers 0.9.12 after ${appeared} ms, notes as plain text, Later | Update now"

shot downloading 40
shot ready 90
statuses=$(apptest statuses)
[[ "$(apptest ready_buttons)" == "Install and Restart" ]] || fail "ready buttons: $(apptest ready_buttons)"
# Rising percentages, never 100 while downloading, then the ready line.
check_progress() {
  $PY - "$1" <<'PYEOF'
import json, re, sys
seen = json.loads(sys.argv[1])
assert seen[-1] == "Update downloaded and ready to install. [100%]", seen[-1]
steps = [re.fullmatch(r"Downloading update… (\d+)% \[(\d+)%\]", s) for s in seen[:-1]]
assert steps and all(steps), seen
percents = [int(m.group(1)) for m in steps]
assert all(int(m.group(2)) == int(m.group(1)) for m in steps), "bar and text differ"
assert percents == sorted(percents) and max(percents) <= 99, percents
assert len([p for p in percents if 0 < p < 99]) >= 3, percents
print("%d steps from %d%% to %d%%" % (len(percents), percents[0], percents[-1]))
PYEOF
}
progress=$(check_progress "$statuses") || fail "progress shown: $statuses"
ok "Update now: progress bar and text rise in $progress, then ready at 100% with Install and Restart"
wait_log "updater installed 0.9.12" 5

# "Install and Restart": the process becomes the installed program, which
# records its arguments and exits.
for ((i = 0; i < 150; i++)); do [[ -s "$marker" ]] && break; sleep 0.1; done
[[ -s "$marker" ]] || fail "the new version did not start"
rc=0
wait "$APP_PID" || rc=$?
((rc == 0)) || fail "the restarted program exited with $rc"
expected=$(printf '%s\n' "$app/quarrow" --class "two words")
[[ "$(cat "$marker")" == "$expected" ]] || fail "restarted as: $(cat "$marker")"
cmp -s "$new" "$app/quarrow" || fail "the installed program is not the signed download"
[[ "$(sha256sum <"$app/quarrow")" != "$before" && -x "$app/quarrow" ]] || fail "program file not replaced"
ls "$app" | grep -qv '^quarrow$' && fail "left behind in the program folder: $(ls "$app")"
wait_log "relaunching $app/quarrow" 1
ok "Install and Restart runs the installed 0.9.12 in place of the old program, same arguments"
