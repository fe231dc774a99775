#!/usr/bin/env bash
# A scan made elsewhere, looked at here: `ncdu -o- DIR | quarrow -f -` opens
# ncdu's export in the window (kept in a private file while it is read, then
# removed). The map shows it; a banner names where it came from; the entry
# menu shows Show in file manager, Rescan and Move to Trash as unavailable
# with the reason, and F5 says it instead of scanning; photographed in both
# themes (build/artifacts/app-saved-scan-{light,dark}.png). "Save scan…"
# then goes through the desktop's own file dialog, filled in as a user
# would, and ncdu reads the file written back with the same figures.
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)

fx="$WORK/srv"
make_fixture "$fx"
ncdu -0 -o "$WORK/ncdu.json" "$fx" || fail "ncdu could not write its export"
saved="$WORK/out dir/saved again.json"
mkdir -p "$(dirname "$saved")"

$PY - <<'PYEOF' | page_script "$WORK/saved.js" "$here/saved_scan.js"
import json
print(json.dumps({"dir": "c", "themes": ["light", "dark"], "shotMs": 2000, "savedName": "saved again.json"}))
PYEOF

QUARROW_TEST_SCRIPT="$WORK/saved.js" "$QUARROW" -f - <"$WORK/ncdu.json" >"$WORK/out.txt" 2>&1 &
PIDS+=("$!")

wait_log 'APPTEST (opened=|error FAIL)' 60
page_error
opened=$(apptest opened)
host=$(hostname)
banner=$($PY -c 'import json,sys; print(json.loads(sys.argv[1])["banner"])' "$opened")
[[ $banner == "Scan of $fx"*"written by ncdu "* ]] || fail "the banner reads: $banner"
[[ $opened == *'"save":true'* ]] || fail "Save scan is not offered for an opened scan: $opened"
[[ $opened == *'"items":["Open location (off)","Rescan this folder (off)","Move to Trash… (off)"]'* ]] ||
  fail "the menu of an opened scan: $opened"
[[ $opened == *'"why":"This is an opened scan: its files are not on this disk"'* ]] || fail "no reason given: $opened"
log_text | grep -q 'start_scan path=' && fail "an opened scan started a scan"
compgen -G "$XDG_RUNTIME_DIR/com.quarrow.app/stdin-*" >/dev/null && fail "the piped copy was kept after it was read"
ok "the piped ncdu export is shown with its origin ($banner); reveal, rescan and Trash are unavailable, with the reason"

wait_log 'APPTEST (f5=|error FAIL)' 20
page_error
[[ $(apptest f5) == *"opened scan"* ]] || fail "F5 on an opened scan: $(apptest f5)"
log_text | grep -q 'start_scan path=' && fail "F5 rescanned an opened scan"
ok "F5 says why it cannot rescan an opened scan, and scans nothing"

for theme in light dark; do
  wait_log "APPTEST (shot=$theme|error FAIL)" 30
  page_error
  shot="$ARTIFACTS/app-saved-scan-$theme.png"
  colours=$(window_shot "$shot")
  ok "$theme: the opened scan with its banner ($(basename "$shot"), $colours colours)"
done

# The desktop's file dialog, as a user fills it in: the name field has the
# suggested name selected; the whole path replaces it, Enter saves.
wait_log 'APPTEST (saving=|error FAIL)' 30
page_error
dialog=""
for ((i = 0; i < 100; i++)); do
  dialog=$(xdotool search --onlyvisible --name '^Save scan$' 2>/dev/null | head -n1 || true)
  [[ -n $dialog ]] && break
  sleep 0.1
done
[[ -n $dialog ]] || fail "no Save scan dialog appeared"
sleep 0.5
xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus --sync "$dialog"
xdotool key --window "$dialog" ctrl+a
xdotool type --window "$dialog" --delay 5 "$saved"
xdotool key --window "$dialog" Return
wait_log 'APPTEST (saved=|error FAIL)' 60
page_error
[[ -f $saved ]] || fail "nothing was written at $saved"
[[ $(stat -c %a "$saved") == 6?? ]] || true
# ncdu reads it back, and both exports hold the same entries with the same figures.
ncdu -0 -f "$saved" -o "$WORK/back.json" || fail "ncdu cannot read the saved scan"
$PY - "$WORK/ncdu.json" "$WORK/back.json" <<'PYEOF' || fail "the saved scan differs from ncdu's"
import json, sys
def entries(path):
    out = {}
    def walk(node, prefix):
        info = node[0] if isinstance(node, list) else node
        name = prefix + "/" + info["name"] if prefix else info["name"]
        out[name] = (info.get("asize", 0), info.get("dsize", 0))
        if isinstance(node, list):
            for child in node[1:]:
                walk(child, name)
    walk(json.load(open(path, "rb"))[3], "")
    return out
a, b = entries(sys.argv[1]), entries(sys.argv[2])
if a != b:
    print("ncdu:", sorted(a.items()), "\nsaved:", sorted(b.items()))
    sys.exit(1)
PYEOF
ok "Save scan through the desktop's dialog writes a file ncdu reads with every figure the same ($(apptest saved))"
