#!/usr/bin/env bash
# Where the space is, several levels deep, and any file by name, in the real
# application: scan a fixture whose largest files lie four folders down; the
# first screen shows the nested overview, photographed in both themes
# (build/artifacts/app-nested-{light,dark}.png). Find (Ctrl+Shift+F) then
# finds a file by a glob over the whole scan, and clicking the result opens
# its folder full-size with the file selected (app-find-opened.png).
QUARROW_TEST_SCREEN=1600x1000x24
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)

root="$WORK/home"
mkdir -p "$root/projects/quarrow/build/cache" "$root/photos/2026/december" "$root/music/albums/live" "$root/docs"
head -c 3000000 /dev/urandom >"$root/projects/quarrow/build/cache/objects.pack"
head -c 800000 /dev/urandom >"$root/projects/quarrow/build/cache/index.db"
for n in 1 2 3 4 5 6; do head -c $((300000 * n)) /dev/urandom >"$root/photos/2026/december/img_$n.jpg"; done
for n in 1 2 3; do head -c $((900000 * n)) /dev/urandom >"$root/music/albums/live/track $n.flac"; done
head -c 200000 /dev/urandom >"$root/docs/notes.txt"
# The one to find: a name with a quote and a comma, four folders down.
target="$root/photos/2026/december/it's here, really.raw"
head -c 1234567 /dev/urandom >"$target"

$PY - "$root" <<'PYEOF' | page_script "$WORK/find.js" "$here/app_find.js"
import json, sys
print(json.dumps({"root": sys.argv[1], "themes": ["light", "dark"], "shotMs": 2000,
                  "pattern": "*HERE*.RAW", "file": "it's here, really.raw", "folder": "december"}))
PYEOF

QUARROW_TEST_SCRIPT="$WORK/find.js" "$QUARROW" >"$WORK/out.txt" 2>&1 &
PIDS+=("$!")

for theme in light dark; do
  wait_log "APPTEST (shot=$theme|error FAIL)" 90
  page_error
  shot="$ARTIFACTS/app-nested-$theme.png"
  colours=$(window_shot "$shot")
  ok "$theme: the first screen of the scan shows the folders nested several levels deep ($(basename "$shot"), $colours colours)"
done

wait_log 'APPTEST (found=|error FAIL)' 60
page_error
found=$(apptest found)
[[ $found == *"\"path\":\"$target\""* ]] || fail "the find result: $found"
ok "Find matches a glob case-blind over the whole scan, four folders down ($found)"

wait_log 'APPTEST (opened=|error FAIL)' 30
page_error
opened=$(apptest opened)
[[ $opened == '{"crumbs":["photos","2026","december"],"viewRoot":"december","selected":"'*"it's here, really.raw"*'"}' ]] ||
  fail "after clicking the result: $opened"
wait_log 'APPTEST (shot=found|error FAIL)' 30
page_error
colours=$(window_shot "$ARTIFACTS/app-find-opened.png")
ok "clicking the result opens its folder full-size with the file selected (app-find-opened.png, $colours colours)"
