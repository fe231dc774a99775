#!/usr/bin/env bash
# Showing a folder or file never starts Quarrow. Quarrow declares
# inode/directory, and on a desktop without a file manager on the bus it may
# be the default program for folders: started for a folder, it would hand it
# over to the running window. Export, Enter on a file, "Open location" and the
# log folder go, in turn, to the file manager on the bus when one is there,
# else to the next program registered for folders, else to a toast that names
# the folder and copies its path. A folder handed over by another launch
# while a scan is shown is asked about first: Keep keeps the scan, Scan scans.
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)

fixture="$WORK/fixture"
make_fixture "$fixture"
head -c 500 /dev/zero >"$fixture/top.txt"
mkdir -p "$WORK/other/inside" "$HOME/Documents"
head -c 700 /dev/zero >"$WORK/other/inside/x"

# The desktop: Quarrow's own entry, the default for folders, and another
# program registered for them that records what it was asked to show.
apps="$XDG_DATA_HOME/applications"
mkdir -p "$apps"
cat >"$apps/com.quarrow.app.desktop" <<DESK
[Desktop Entry]
Type=Application
Name=Quarrow
Exec=$QUARROW %F
MimeType=inode/directory;
DESK
cat >"$WORK/viewer" <<VIEW
#!/bin/sh
for a in "\$@"; do echo "\$a" >>"$WORK/viewer.txt"; done
VIEW
chmod +x "$WORK/viewer"
# The programs for a type are read from the desktop's cache of them, which
# installing a program brings up to date.
viewer_entry() {
  cat >"$apps/viewer.desktop" <<DESK
[Desktop Entry]
Type=Application
Name=Folder viewer
Exec=$WORK/viewer %U
MimeType=inode/directory;
DESK
  update-desktop-database "$apps"
}
cat >"$XDG_CONFIG_HOME/mimeapps.list" <<'LIST'
[Default Applications]
inode/directory=com.quarrow.app.desktop;viewer.desktop;
LIST

uri() { $PY -c 'import pathlib, sys; print(pathlib.Path(sys.argv[1]).as_uri())' "$1"; }
documents="$HOME/Documents"
logs="$LOG_DIR"

# run NAME CFG: starts the application on the fixture with reveal.js and the
# given CFG, and waits until the page has shown everything.
run() {
  rm -f "$LOG_DIR"/quarrow.log.* "$WORK/viewer.txt"
  echo "$2" | page_script "$WORK/$1.js" "$here/reveal.js"
  QUARROW_TEST_SCRIPT="$WORK/$1.js" "$QUARROW" "$fixture" >"$WORK/run-$1.txt" 2>&1 &
  pid=$!
  PIDS+=("$pid")
  wait_log 'APPTEST (shown|error FAIL)' 90
  page_error "$1"
  sleep 2  # a second launch, had one been started, has handed over by now
  [[ $(count_log 'second instance started') == 0 ]] || fail "$1: showing a folder started Quarrow again"
  [[ $(count_log 'start_scan path=') == 1 ]] || fail "$1: the scan on screen was replaced: $(log_text | grep start_scan)"
}

# --- no file manager on the bus: the next program for folders, never Quarrow -----
viewer_entry
run viewer '{"root": "'"$fixture"'", "handOvers": true}'
# The program gets each folder as its entry asks (%U: a local folder as its path).
want=$(printf '%s\n' "$documents" "$fixture" "$fixture" "$logs")
[[ "$(cat "$WORK/viewer.txt" 2>/dev/null)" == "$want" ]] ||
  fail "the folder program was asked for: $(cat "$WORK/viewer.txt" 2>/dev/null), expected: $want"
ok "Quarrow is the default for folders: export, Enter, Open location and the log folder go to the next program"

# Two more launches hand a folder over while the scan is shown: asked first.
(cd / && timeout 20 "$QUARROW" "$WORK/other") >"$WORK/hand1.txt" 2>&1 || fail "the first hand-over launch failed"
wait_log 'APPTEST answered-keep' 30
page_error "hand-over"
[[ "$(apptest handover-keep)" == "Scan $WORK/other instead of $fixture?" ]] || fail "the question: $(apptest handover-keep)"
sleep 1
[[ $(count_log 'start_scan path=') == 1 ]] || fail "a hand-over replaced the scan unasked"
ok "a hand-over while a scan is shown asks \"$(apptest handover-keep)\"; Keep keeps the scan"
(cd "$WORK/other/inside" && timeout 20 "$QUARROW" x) >"$WORK/hand2.txt" 2>&1 || fail "the second hand-over launch failed"
wait_log 'APPTEST answered-scan' 30
wait_log "INFO brelt::commands: start_scan path=$WORK/other/inside epoch=" 10
ok "Scan scans the handed-over folder (a file stands for its folder)"
wait_log 'APPTEST done' 10
kill "$pid"
wait "$pid" 2>/dev/null || true

# --- no program for folders but Quarrow: a toast names the folder --------------
rm -f "$apps/viewer.desktop"
update-desktop-database "$apps"
run none '{"root": "'"$fixture"'", "copy": "'"$documents"'"}'
[[ ! -e "$WORK/viewer.txt" ]] || fail "a removed program was started: $(cat "$WORK/viewer.txt")"
toasts=$(apptest toasts)
for folder in "$documents" "$fixture" "$logs"; do
  [[ "$toasts" == *"No program here can show folders. The folder is $folder"* ]] ||
    fail "no toast names $folder: $toasts"
done
[[ "$(apptest status)" == "Copied: $documents" ]] || fail "Copy path: $(apptest status)"
ok "nothing but Quarrow opens folders: toasts name each folder, and Copy path copies it"
wait_log 'APPTEST done' 10
kill "$pid"
wait "$pid" 2>/dev/null || true

# --- a file manager on the bus: it shows the items, selected ------------------------
viewer_entry
start_service file-manager "$WORK/file-manager.txt"
run manager '{"root": "'"$fixture"'"}'
[[ ! -e "$WORK/viewer.txt" ]] || fail "the folder program was started beside the file manager: $(cat "$WORK/viewer.txt")"
$PY - "$WORK/file-manager.txt" "$(uri "$documents")" "$(uri "$fixture/top.txt")" "$(uri "$fixture/c")" "$(uri "$logs")" <<'PYEOF' || fail "the file manager was asked: $(cat "$WORK/file-manager.txt")"
import json, sys
docs, top, c, logs = sys.argv[2:]
calls = [(x["method"], x["args"][0]) for x in map(json.loads, open(sys.argv[1])) if "method" in x]
assert [m for m, _ in calls] == ["ShowItems", "ShowItems", "ShowItems", "ShowFolders"], calls
report = calls[0][1][0]
assert report.startswith(docs + "/") and report.endswith(".html"), report
assert [u for _, (u,) in calls[1:]] == [top, c, logs], calls
PYEOF
ok "a file manager on the bus shows the report, the file and the folder selected, and opens the log folder"
