#!/usr/bin/env bash
# Folders dragged from a file manager onto the main window: a small GTK drag
# source (drag_source.py) offers a URI list, and xdotool drags it onto the
# window. The first folder among the items is scanned, its name kept as bytes
# even when it is not UTF-8; files alone start nothing and the page says so;
# a saved scan among them (told by its content) is opened instead; the page
# is never replaced by what was dropped; and with the window's
# file_drop setting off the window is no drop target at all.
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)

fx="$WORK/fixture"
make_fixture "$fx/first"
folder="$fx/b"$'\xff'"d folder"
mkdir -p "$folder" "$fx/second"
head -c 4000 /dev/zero >"$folder/data"
# uri_list FILE PATH...: a text/uri-list naming the paths, each byte that is
# not a plain ASCII letter, digit or one of "/-._~" escaped.
uri_list() {
  local out=$1
  shift
  $PY - "$out" "$@" <<'PYEOF'
import os, sys
from urllib.parse import quote_from_bytes
with open(sys.argv[1], "wb") as f:
    for p in sys.argv[2:]:
        f.write(b"file://" + quote_from_bytes(os.fsencode(p), safe="/").encode() + b"\r\n")
PYEOF
}

# drag LIST: drags the source's URI list from the top-left corner to the
# middle of the main window; prints the source's verdict ("end" or "failed
# <why>").
drag() {
  local line
  coproc SRC { exec $PY "$here/drag_source.py" "$1"; }
  PIDS+=("$SRC_PID")
  read -r -t 15 line <&"${SRC[0]}" && [[ "$line" == ready ]] || fail "the drag source did not start"
  xdotool mousemove 40 40 mousedown 1
  for at in "50 50" "70 70" "150 150" "400 350" "600 480" "640 500"; do
    xdotool mousemove $at
    sleep 0.1
  done
  sleep 0.3
  xdotool mouseup 1
  read -r -t 15 line <&"${SRC[0]}" || line="(no verdict)"
  kill "$SRC_PID" 2>/dev/null || true
  wait "$SRC_PID" 2>/dev/null || true
  echo "$line"
}

start_app() {
  rm -f "$LOG_DIR"/quarrow.log.*
  QUARROW_TEST_SCRIPT="$here/drop.js" "$QUARROW" >>"$WORK/out.txt" 2>&1 &
  pid=$!
  PIDS+=("$pid")
  wait_log 'DROPTEST ready quarrow://localhost/' 30
  wait_visible Quarrow >/dev/null || fail "main window not visible"
  sleep 1
}

no_navigation() {
  ! log_text | grep -q 'navigation to file:' || fail "WebKit tried to open the dropped item: $(log_text | grep 'navigation to')"
}

start_app
# A file, a missing path, then two folders: the first folder is scanned.
uri_list "$WORK/mixed" "$fx/first/one" "$fx/missing" "$folder" "$fx/second"
verdict=$(drag "$WORK/mixed")
[[ "$verdict" == end ]] || fail "the window did not take the drop: $verdict"
# The dropped folder's own figures, as du counts them: its own entry and the file.
wait_log "scan summary epoch=1 bytes=$(du -sb "$folder" | cut -f1) disk=$(du -s -B1 "$folder" | cut -f1) files=1 dirs=0 " 30
log_text | grep -qF "start_scan path=$fx/b\\xffd folder epoch=1" || fail "not the dropped folder's bytes: $(log_text | grep start_scan)"
wait_log "DROPTEST view $fx/b.*d folder \\| Scan complete" 30
[[ $(count_log 'start_scan path=') == 1 ]] || fail "more than one scan started"
no_navigation
ok "the first folder among the dropped items is scanned, its name kept as bytes"

# Files alone: nothing starts, the page says why.
uri_list "$WORK/files" "$fx/first/one" "$fx/first/a/one"
verdict=$(drag "$WORK/files")
[[ "$verdict" == end ]] || fail "the window did not take the drop of files: $verdict"
wait_log 'DROPTEST toast Drop a folder to scan it' 15
sleep 0.5
[[ $(count_log 'start_scan path=') == 1 ]] || fail "a drop of files started a scan"
log_text | grep -q 'DROPTEST view .* | Scan complete$' || fail "the scan on screen was replaced"
no_navigation
ok "files alone start nothing; the page shows a toast"

# A saved scan, told by its content whatever its name: opened, not its folder scanned.
printf '[1,2,{"progname":"ncdu","progver":"1.18","timestamp":1764597720},[{"name":"/srv/remote","asize":4096,"dsize":4096},{"name":"big","asize":5000,"dsize":8192}]]' |
  gzip -c >"$fx/first/a/remote.bin"
printf '{"name":"not a scan"}' >"$fx/first/a/other.json"
uri_list "$WORK/saved" "$fx/first/a/other.json" "$fx/first/a/remote.bin"
verdict=$(drag "$WORK/saved")
[[ "$verdict" == end ]] || fail "the window did not take the drop of a saved scan: $verdict"
wait_log "open_scan path=$fx/first/a/remote.bin" 15
wait_log 'DROPTEST view /srv/remote \| Scan complete' 30
[[ $(count_log 'start_scan path=') == 1 ]] || fail "a dropped saved scan started a scan of its folder"
no_navigation
ok "a dropped saved scan is opened, not its folder scanned"
kill "$pid"
wait "$pid" 2>/dev/null || true

# With the setting off, the window is no drop target: the source is told so,
# and neither the shell nor WebKit does anything with the folder.
QUARROW_TEST_NO_FILE_DROP=1 start_app
verdict=$(drag "$WORK/mixed")
[[ "$verdict" == "failed no-target" ]] || fail "with drops off the window still took the drop: $verdict"
sleep 1
[[ $(count_log 'start_scan path=') == 0 ]] || fail "with drops off a scan started"
[[ $(count_log 'dropped onto') == 0 ]] || fail "with drops off the shell still read the drop"
log_text | grep -q 'DROPTEST ready quarrow://localhost/index.html' || fail "the page was replaced"
no_navigation
ok "with file_drop off the window is no drop target and the page stays"
kill "$pid"
wait "$pid" 2>/dev/null || true

# The same file on the command line: opened, not its folder scanned.
rm -f "$LOG_DIR"/quarrow.log.*
QUARROW_TEST_SCRIPT="$here/drop.js" "$QUARROW" "$fx/first/a/remote.bin" >>"$WORK/out.txt" 2>&1 &
pid=$!
PIDS+=("$pid")
wait_log "open_scan path=$fx/first/a/remote.bin" 30
wait_log 'DROPTEST view /srv/remote \| Scan complete' 30
[[ $(count_log 'start_scan path=') == 0 ]] || fail "quarrow SAVED-SCAN scanned its folder"
ok "quarrow SAVED-SCAN opens it, not its folder"
