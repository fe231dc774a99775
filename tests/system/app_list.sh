#!/usr/bin/env bash
# The sorted list beside the treemap in the real application: scan a folder
# from the address bar, see the root's entries largest first, open the largest
# folder from the list with Enter (list and breadcrumb agree), go Back, filter
# by name. A screenshot of the window with the folder open goes to
# build/artifacts/app-list.png. As root, a tmpfs mounted inside the folder is
# not entered: its row says so and the status bar counts it.
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)

# alpha/ 10 blocks (a2 5, a1 3, a3 2), gamma.bin 7, beta/ 4, delta.bin 1.
fixture="$WORK/fixture/tree"
make_block_fixture "$fixture"
# Another file system inside the folder: a row with no size, so the last one.
mount_row=""
if ((EUID == 0)); then
  mkdir "$fixture/usb"
  mount -t tmpfs -o size=1m quarrow-test "$fixture/usb" || fail "cannot mount a tmpfs"
  MOUNTS+=("$fixture/usb")
  head -c 4096 /dev/urandom >"$fixture/usb/inside.bin"
  mount_row=usb
fi
rows='"alpha","gamma.bin","beta","delta.bin"'${mount_row:+',"'$mount_row'"'}

$PY - "$fixture" "$mount_row" <<'PYEOF' | page_script "$WORK/list.js" "$here/app_list.js"
import json, sys
root, mount = sys.argv[1], sys.argv[2]
cfg = {
    "root": root,
    "rootRows": ["alpha", "gamma.bin", "beta", "delta.bin"] + ([mount] if mount else []),
    "mount": mount or None,
    "folder": "alpha",
    "folderRows": ["a2.bin", "a1.bin", "a3.bin"],
    "filter": "*.bin",
    "filterRows": ["gamma.bin", "delta.bin"],
}
print(json.dumps(cfg))
PYEOF

QUARROW_TEST_SCRIPT="$WORK/list.js" "$QUARROW" >"$WORK/out.txt" 2>&1 &
pid=$!
PIDS+=("$pid")

wait_log 'APPTEST (screenshot-now|error FAIL)' 60
page_error
shot="$ARTIFACTS/app-list.png"
colours=$(window_shot "$shot")

wait_log 'APPTEST done' 60
page_error

root=$(apptest root)
[[ "$root" == *'"rows":['"$rows"']'* ]] || fail "root list: $root"
ok "the list shows the root's entries largest first: $root (sizes $(apptest root-sizes))"
selected=$(apptest selected)
[[ "$selected" == "alpha status=Selected: alpha"* ]] || fail "a click on the first row: $selected"
ok "a click selects the row, and the status bar names it: $selected"
opened=$(apptest opened)
[[ "$opened" == *'"crumbs":["'"$fixture"'","alpha"],"title":"alpha","rows":["a2.bin","a1.bin","a3.bin"]'* ]] ||
  fail "after Enter: $opened"
ok "Enter opens the folder; list and breadcrumb agree: $opened"
back=$(apptest back)
[[ "$back" == *'"crumbs":["'"$fixture"'"]'*'"rows":['"$rows"']'* ]] || fail "after Back: $back"
ok "Back: list and breadcrumb at the root again"
filtered=$(apptest filtered)
[[ "$filtered" == *'"rows":["gamma.bin","delta.bin"]'* ]] || fail "filter: $filtered"
ok "the name filter *.bin leaves gamma.bin and delta.bin in the list"
ok "screenshot $colours colours (build/artifacts/app-list.png)"
if [[ -n "$mount_row" ]]; then
  mounted=$(apptest mount)
  [[ "$mounted" == '{"note":"Another file system is mounted here (tmpfs) — not counted","size":null,"status":"1 mount point not entered"}' ]] ||
    fail "the mount point: $mounted"
  ok "the tmpfs inside the folder is not entered: its row says so and has no size, the status bar counts it"
else
  ok "not root: no file system mounted inside the folder, its row not checked"
fi

for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the application did not quit"
rc=0
wait "$pid" || rc=$?
((rc == 0)) || fail "the application exited with $rc"
ok "the application quits cleanly"
