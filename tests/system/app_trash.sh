#!/usr/bin/env bash
# Moving an entry to the Trash in the real application: scan a folder, open
# the map's context menu on a file, photograph the confirmation in both
# themes (build/artifacts/app-trash-dialog-{light,dark}.png) with what the
# native side says the move gives back, confirm; the tile is gone, the shares
# grow, the status bar counts what was moved to the Trash (not "freed"), and
# the file lies in the user's Trash with a trashinfo naming where it was.
# Undo in the toast puts back the same bytes. Then the settings switch the
# sizes shown from on disk to apparent: a sparse file moves from last to first.
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)

# alpha/ 10 blocks, gamma.bin 7, beta/ 4, delta.bin 1 (4 KiB blocks).
# The fixture and the Trash ($XDG_DATA_HOME/Trash) share one file system, so
# the file goes to the user's Trash, not to a volume's .Trash-$uid.
fixture="$WORK/fixture/tree"
make_block_fixture "$fixture"
cp "$fixture/gamma.bin" "$WORK/gamma.orig"
# 64 MiB apparent and no block on disk: last on disk, first by apparent size.
truncate -s 64M "$fixture/sparse.img"
[[ $(stat -c %b "$fixture/sparse.img") == 0 ]] || fail "the fixture's file system allocated the sparse file"

$PY - "$fixture" <<'PYEOF' | page_script "$WORK/trash.js" "$here/app_trash.js"
import json, sys
root = sys.argv[1]
cfg = {
    "root": root,
    "rootRows": ["alpha", "gamma.bin", "beta", "delta.bin", "sparse.img"],
    "apparentRows": ["sparse.img", "alpha", "gamma.bin", "beta", "delta.bin"],
    "sparse": "sparse.img",
    "file": "gamma.bin",
    "other": "alpha",
    "themes": ["light", "dark"],
    "shotMs": 3000,
    "checkMs": 2000,
}
print(json.dumps(cfg))
PYEOF

QUARROW_TEST_SCRIPT="$WORK/trash.js" "$QUARROW" >"$WORK/out.txt" 2>&1 &
pid=$!
PIDS+=("$pid")

for theme in light dark; do
  wait_log "APPTEST (shot=$theme|error FAIL)" 60
  page_error
  dialog=$(apptest dialog)
  [[ "$dialog" == '{"rows":["gamma.bin","'"$fixture"'/gamma.bin","28.0 KB · 1 file","28.0 KB"],"warning":null,"focus":"trash-cancel"}' ]] ||
    fail "$theme: the confirmation shows $dialog"
  shot="$ARTIFACTS/app-trash-dialog-$theme.png"
  colours=$(window_shot "$shot")
  ok "$theme: the confirmation names the file, its path and size, what emptying the Trash gives back, Cancel has the focus ($(basename "$shot"), $colours colours)"
done
[[ -f "$fixture/gamma.bin" ]] || fail "Cancel moved the file"
ok "Cancel moves nothing"

wait_log 'APPTEST (trashed=|error FAIL)' 60
page_error
trashed=$(apptest trashed)
[[ "$trashed" == '{"rows":["alpha","beta","delta.bin","sparse.img"],"tileGone":true,"shareGrew":true,"freed":"Moved to Trash since the scan: 28.0 KB (freed when the Trash is emptied)","toast":"Moved to Trash: gamma.bin (28.0 KB)"}' ]] ||
  fail "after the confirmation: $trashed"
ok "confirmed: the tile and the row are gone, the other shares grew, 28.0 KB moved to the Trash (not freed), a toast offers Undo"
[[ ! -e "$fixture/gamma.bin" ]] || fail "the file is still in its folder"
cmp -s "$XDG_DATA_HOME/Trash/files/gamma.bin" "$WORK/gamma.orig" || fail "the Trash does not hold the file"
grep -qx "Path=$fixture/gamma.bin" "$XDG_DATA_HOME/Trash/info/gamma.bin.trashinfo" ||
  fail "the trashinfo does not name the original path: $(cat "$XDG_DATA_HOME/Trash/info/gamma.bin.trashinfo" 2>&1)"
ok "the file lies in the user's Trash, its trashinfo naming where it was"

wait_log 'APPTEST (restored=|error FAIL)' 60
page_error
restored=$(apptest restored)
[[ "$restored" == *'"rows":["alpha","gamma.bin","beta","delta.bin","sparse.img"],"tileBack":true'*'"freed":"Moved to Trash since the scan: 0 B (freed when the Trash is emptied)"'* ]] ||
  fail "after Undo: $restored"
cmp -s "$fixture/gamma.bin" "$WORK/gamma.orig" || fail "Undo did not bring back the same bytes"
[[ ! -e "$XDG_DATA_HOME/Trash/files/gamma.bin" ]] || fail "the file is still in the Trash after Undo"
ok "Undo: the row and the tile are back, the moved count is 0 B, the file has its bytes again"

wait_log 'APPTEST (sizes=|error FAIL)' 60
page_error
sizes=$(apptest sizes)
[[ "$sizes" == '{"disk":{"shown":"Sizes on disk","sparse":"0 B","tile":false},"apparent":{"shown":"Apparent sizes","rows":["sparse.img","alpha","gamma.bin","beta","delta.bin"],"sparse":"64.0 MB","tile":true},"moved":"Moved to Trash since the scan: 0 B (freed when the Trash is emptied)"}' ]] ||
  fail "sizes: $sizes"
ok "on disk the sparse file is 0 B with no tile; apparent sizes chosen in the settings put it first at 64.0 MB with a tile, and the status bar says which size is shown"

wait_log 'APPTEST done' 60
for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the application did not quit"
rc=0
wait "$pid" || rc=$?
((rc == 0)) || fail "the application exited with $rc"
ok "the application quits cleanly"
