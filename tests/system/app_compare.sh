#!/usr/bin/env bash
# What grew, in the real application: scan a folder, change it (a folder
# grows, one shrinks, one is added, one removed), scan it again, and compare
# with the previous scan in one click. The list's Change column holds each
# folder's change, sorted by growth, the removed folder as a gone row; the
# map colours the folders by their change and leaves the files alone; both
# themes photographed (build/artifacts/app-compare-{light,dark}.png).
QUARROW_TEST_SCREEN=1600x1000x24
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)

root="$WORK/home/data"
mkdir -p "$root/grow" "$root/shrink" "$root/gone" "$root/same"
MiB=1048576
head -c $((2 * MiB)) /dev/urandom >"$root/grow/a.bin"
head -c $((6 * MiB)) /dev/urandom >"$root/shrink/big.bin"
head -c $((3 * MiB)) /dev/urandom >"$root/gone/old.bin"
head -c $((1 * MiB)) /dev/urandom >"$root/same/keep.bin"
head -c $((3 * MiB)) /dev/urandom >"$root/top.bin"

saved="$WORK/data-now.json"
$PY - "$root" "$saved" <<'PYEOF' | page_script "$WORK/compare.js" "$here/app_compare.js"
import json, sys
print(json.dumps({"root": sys.argv[1], "themes": ["light", "dark"], "shotMs": 2000, "saved": sys.argv[2]}))
PYEOF

QUARROW_TEST_SCRIPT="$WORK/compare.js" "$QUARROW" >"$WORK/out.txt" 2>&1 &
PIDS+=("$!")

wait_log 'APPTEST (first=|error FAIL)' 90
page_error
ok "the first scan of the folder is kept in the history"

head -c $((5 * MiB)) /dev/urandom >"$root/grow/b.bin"
head -c $((1 * MiB)) /dev/urandom >"$root/shrink/big.bin"
mkdir -p "$root/new"
head -c $((4 * MiB)) /dev/urandom >"$root/new/fresh.bin"
rm -r "$root/gone"
sync
# The go-ahead for the page script, which can read the user's rules.
mkdir -p "$XDG_CONFIG_HOME/quarrow"
echo '[{"pattern": "no-such-name-in-the-fixture", "state": "green", "reason": "test", "action": "test"}]' \
  >"$XDG_CONFIG_HOME/quarrow/rules.json"

wait_log 'APPTEST (list=|error FAIL)' 120
page_error
list=$(apptest list)
$PY - "$list" <<'PYEOF' || fail "the list while compared: $list"
import json, sys
l = json.loads(sys.argv[1])
assert l["head"] == ["Name", "Change", "Was", "Size", "Share", "Files"], l["head"]
rows = {r["name"]: r for r in l["rows"]}
order = [r["name"] for r in l["rows"]]
# Sorted by growth: what grew first, what lost most (5 MB, more than the removed folder held) last.
assert order[:2] == ["grow", "new"], order
assert order[-2:] == ["gone", "shrink"], order
assert rows["grow"]["change"] == "+5.0 MB" and rows["grow"]["was"].startswith("2.0 MB"), rows["grow"]
assert rows["new"]["change"].startswith("+4.0 MB") and rows["new"]["was"] == "new", rows["new"]
assert rows["shrink"]["change"] == "\u22125.0 MB", rows["shrink"]
assert rows["same"]["change"] == "0 B", rows["same"]
assert rows["gone"]["gone"] and rows["gone"]["size"] == "gone" and rows["gone"]["change"].startswith("\u22123.0 MB"), rows["gone"]
# A file has no change: the history keeps no files.
assert rows["top.bin"]["change"] == "" and rows["top.bin"]["was"] == "", rows["top.bin"]
PYEOF
ok "the list gains Change and Was, sorted by growth, with the removed folder as a gone row"

wait_log 'APPTEST (tiles=|error FAIL)' 30
page_error
tiles=$(apptest tiles)
$PY - "$tiles" <<'PYEOF' || fail "the map while compared: $tiles"
import json, sys
t = json.loads(sys.argv[1])
def kind(rgb):
    r, g, b = rgb
    if r > g + 40 and r > b + 40: return "grew"
    if g > r + 30 and g > b: return "shrank"
    if b > g + 30 and r > g + 20: return "new"
    if max(rgb) - min(rgb) < 24: return "grey"
    return "other"
assert kind(t["grow"]["rgb"]) == "grew", t["grow"]
assert kind(t["shrink"]["rgb"]) == "shrank", t["shrink"]
assert kind(t["new"]["rgb"]) == "new", t["new"]
assert kind(t["same"]["rgb"]) == "grey", t["same"]
assert kind(t["top.bin"]["rgb"]) == "grey", t["top.bin"]
assert "gone" not in t, "a removed folder has no tile"
assert "was 2.0 MB on" in t["grow"]["tip"] and "now 7.0 MB (+5.0 MB)" in t["grow"]["tip"], t["grow"]["tip"]
assert "was" not in t["top.bin"]["tip"], t["top.bin"]["tip"]
PYEOF
ok "the map colours folders by their change (grew, shrank, new) and leaves files alone; tooltips say what each was"
[[ $(apptest legend) == '["grew","shrank","new","same"]' ]] || fail "the legend: $(apptest legend)"
ok "the status bar's legend names the change colours"

for theme in light dark; do
  wait_log "APPTEST (shot=$theme|error FAIL)" 60
  page_error
  shot="$ARTIFACTS/app-compare-$theme.png"
  colours=$(window_shot "$shot")
  ok "$theme: the comparison photographed ($(basename "$shot"), $colours colours)"
done
# The desktop's file dialog, as a user fills it in: the path typed, Enter chooses.
wait_log 'APPTEST (dialog=|error FAIL)' 60
page_error
[[ -s $saved ]] || fail "the scan was not saved at $saved"
dialog=""
for ((i = 0; i < 100; i++)); do
  dialog=$(xdotool search --onlyvisible --name '^Compare with a saved scan$' 2>/dev/null | head -n1 || true)
  [[ -n $dialog ]] && break
  sleep 0.1
done
[[ -n $dialog ]] || fail "no file dialog appeared for a saved scan to compare with"
# A "/" typed into an open dialog opens its location field; the whole path
# then replaces what it holds. Keys sent before the dialog takes them are
# lost on a busy machine: the dialog is filled in again while it stays open.
for ((try = 0; try < 3; try++)); do
  sleep 1
  xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus --sync "$dialog" 2>/dev/null || true
  xdotool type --window "$dialog" --delay 20 "/"
  sleep 0.7
  xdotool key --window "$dialog" ctrl+a
  xdotool type --window "$dialog" --delay 10 "$saved"
  sleep 0.7
  xdotool key --window "$dialog" Return
  for ((i = 0; i < 50; i++)); do
    log_text | grep -q 'open_scan_dialog chose' && break 2
    sleep 0.1
  done
  xdotool search --onlyvisible --name '^Compare with a saved scan$' >/dev/null 2>&1 || break
done
wait_log 'APPTEST (file=|error FAIL)' 60
page_error
file=$(apptest file)
$PY - "$file" <<'PYEOF' || fail "compared with the saved scan: $file"
import json, sys
f = json.loads(sys.argv[1])
assert "saved scan" in f["bar"], f["bar"]
changes = dict(f["changes"])
for name in ["grow", "new", "shrink", "same"]:
    assert changes[name] == "0 B", (name, changes)
assert "gone" not in changes, changes
assert changes["top.bin"] == "", changes
PYEOF
log_text | grep -q 'open_scan_dialog chose' || fail "the dialog's choice is not in the log"
ok "a saved scan chosen in the file dialog becomes the base: the scan it holds shows no change"
wait_log 'APPTEST (done=|error FAIL)' 30
page_error
