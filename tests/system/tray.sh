#!/usr/bin/env bash
# The tray: StatusNotifierItem registration (also when the watcher comes
# later), its properties, the tray-menu window at the pointer for a right
# click, and the rebuild of a tray-menu window whose page never answers (also
# when the web process it shares with the main page is stuck).
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)

# geometry NAME -> "x y w h" of the visible window with that title
geometry() {
  local id
  id=$(visible_window "$1")
  [[ -n "$id" ]] || return 1
  xdotool getwindowgeometry "$id" | awk '/Position/ {split($2, p, ","); x=p[1]; y=p[2]}
    /Geometry/ {split($2, g, "x"); print x, y, g[1], g[2]}'
}

near() { local d=$(($1 - $2)); ((d >= -3 && d <= 3)); }

"$QUARROW" >"$WORK/first.txt" 2>&1 &
pid=$!
PIDS+=("$pid")
wait_log 'WARN brelt::tray: no StatusNotifierWatcher' 30
ok "no watcher on the bus: logged at WARN, still running"
kill -0 "$pid" || fail "the application ended without a watcher"

$PY "$here/sni_watcher.py" "$WORK/watcher.txt" &
PIDS+=("$!")
item="org.kde.StatusNotifierItem-$pid-1"
for ((i = 0; i < 100; i++)); do grep -q "registered $item" "$WORK/watcher.txt" 2>/dev/null && break; sleep 0.1; done
grep -q "registered $item" "$WORK/watcher.txt" || fail "the item did not register with the watcher"
ok "item registers when a watcher appears ($item)"

props=$($PY "$here/sni_item.py" "$item")
$PY - "$props" "$(icon_argb_sums)" <<'PYEOF' || fail "item properties: $props"
import json, sys
p = json.loads(sys.argv[1])
designed = dict(line.split() for line in sys.argv[2].splitlines())
assert p["Id"] == "main-tray", p["Id"]
assert p["ToolTip"][2] == "Quarrow", p["ToolTip"]
assert p["ItemIsMenu"] is False
sizes = [icon["w"] for icon in p["IconPixmap"]]
assert sizes == [16, 24, 32, 48, 64, 128, 256], sizes
for icon in p["IconPixmap"]:
    n = icon["w"]
    assert (icon["h"], icon["bytes"]) == (n, n * n * 4), icon
    assert icon["sha256"] == designed[str(n)], ("not the designed icon", icon)
PYEOF
ok "item properties: id main-tray, tooltip Quarrow, the designed icon as ARGB32 in 7 sizes"

wait_log 'on_page_load fired' 30
sleep 1
xdotool mousemove 300 200
gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
  --method org.kde.StatusNotifierItem.ContextMenu 300 200 >/dev/null
wait_log 'INFO brelt::tray_menu: show_tray_menu invoked' 10
wait_visible QuarrowTrayMenu 10 >/dev/null || fail "tray menu not shown on right click"
sleep 1
read -r x y w h < <(geometry QuarrowTrayMenu)
# Its top-left corner exactly at the pointer, also once the page has fitted
# the window to its content (101 px high).
[[ "$x,$y,$h" == 300,200,101 ]] || fail "tray menu at $x,$y (${w}x$h), expected its top-left at the pointer 300,200, 101 high"
ok "right click shows the tray menu with its top-left at the pointer ($x,$y ${w}x$h)"

# Near the bottom of the screen (1024 high) it opens above the pointer.
xdotool mousemove 600 1000
gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
  --method org.kde.StatusNotifierItem.ContextMenu 600 1000 >/dev/null
sleep 1
read -r x y w h < <(geometry QuarrowTrayMenu) || fail "tray menu not shown the second time"
near "$((y + h))" 992 || fail "tray menu bottom at $((y + h)), expected 8 px above the pointer (992)"
ok "near the bottom edge the menu opens above the pointer (bottom $((y + h)))"

# With the icon shown, closing the main window only hides it, so that the
# left click has something to bring back.
main=$(wait_visible Quarrow 10) || fail "main window not shown"
xdotool windowfocus --sync "$main"
xdotool key --clearmodifiers ctrl+w
for ((i = 0; i < 50; i++)); do [[ -z "$(visible_window Quarrow)" ]] && break; sleep 0.1; done
[[ -z "$(visible_window Quarrow)" ]] || fail "the main window did not hide on close"
kill -0 "$pid" || fail "closing the main window with a tray icon ended the program"
gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
  --method org.kde.StatusNotifierItem.Activate 10 10 >/dev/null
wait_visible Quarrow 5 >/dev/null || fail "left click did not show the main window"
[[ $(count_log 'focus: window') == 0 ]] || fail "left click could not find the main window"
ok "left click brings up the main window"
kill "$pid"
wait "$pid" 2>/dev/null || true

# A page that never calls resize_tray_menu: its window is rebuilt once.
rm -f "$LOG_DIR"/quarrow.log.*
QUARROW_TEST_IGNORE_COMMAND=resize_tray_menu "$QUARROW" >"$WORK/second.txt" 2>&1 &
pid=$!
PIDS+=("$pid")
item="org.kde.StatusNotifierItem-$pid-1"
for ((i = 0; i < 100; i++)); do grep -q "registered $item" "$WORK/watcher.txt" && break; sleep 0.1; done
wait_log 'on_page_load fired' 30
# The main window carries the designed icon in every size for the window
# manager (_NET_WM_ICON: width, height, then ARGB pixels, size after size).
main=$(wait_visible Quarrow 10) || fail "main window not shown"
xprop -len 8000000 -id "$main" -notype -f _NET_WM_ICON 32c ' = $0+\n' _NET_WM_ICON >"$WORK/wm_icon.txt" || fail "no _NET_WM_ICON on the main window"
$PY - "$WORK/wm_icon.txt" "$(icon_argb_sums)" <<'PYEOF' || fail "window icon: $(head -c 300 "$WORK/wm_icon.txt")"
import hashlib, sys
text = open(sys.argv[1]).read()
designed = dict(line.split() for line in sys.argv[2].splitlines())
values = [int(v) for v in text.split("=", 1)[1].replace(",", " ").split()]
got = {}
while values:
    w, h, values = values[0], values[1], values[2:]
    pixels, values = values[: w * h], values[w * h :]
    got[w] = hashlib.sha256(b"".join(v.to_bytes(4, "big") for v in pixels)).hexdigest()
assert sorted(got) == [16, 24, 32, 48, 64, 128, 256], sorted(got)
for n, digest in got.items():
    assert digest == designed[str(n)], ("not the designed icon", n)
PYEOF
ok "main window icon: the designed icon in 7 sizes"
wm_class=$(xprop -id "$main" -notype WM_CLASS)
[[ $wm_class == *'"com.quarrow.app"'* ]] || fail "main window class: $wm_class (the desktop entry's StartupWMClass is com.quarrow.app)"
ok "main window class names the desktop entry: $wm_class"
sleep 1
xdotool mousemove 400 300
gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
  --method org.kde.StatusNotifierItem.ContextMenu 400 300 >/dev/null
wait_log 'ERROR brelt::tray_menu: tray-menu webview stale \(no heartbeat since show at [0-9]+\), recreating window' 10
wait_log 'INFO brelt::tray_menu: tray-menu window recreated after webview failure' 10
wait_visible QuarrowTrayMenu 10 >/dev/null || fail "rebuilt tray menu not shown"
# It stays up until Escape or focus loss: its new page must not hide it.
sleep 1
read -r x y w h < <(geometry QuarrowTrayMenu) || fail "the rebuilt tray menu vanished within a second"
[[ "$x,$y" == 400,300 ]] || fail "rebuilt tray menu at $x,$y, expected the pointer 400,300"
sleep 3
[[ -n "$(visible_window QuarrowTrayMenu)" ]] || fail "the rebuilt tray menu vanished"
[[ $(count_log 'webview stale') == 1 ]] || fail "expected exactly one rebuild"
[[ $(web_processes "$pid") == 2 ]] || fail "the rebuilt menu did not get a web process of its own"
kill -0 "$pid" || fail "the application ended during the rebuild"
ok "a silent tray page gets its window rebuilt once, in a web process of its own, shown again at the pointer, and it stays"
xdotool key Escape
for ((i = 0; i < 20; i++)); do [[ -z "$(visible_window QuarrowTrayMenu)" ]] && break; sleep 0.1; done
[[ -z "$(visible_window QuarrowTrayMenu)" ]] || fail "Escape did not close the rebuilt tray menu"
ok "Escape closes the rebuilt tray menu"
kill "$pid"
wait "$pid" 2>/dev/null || true

# The web process both pages share stops answering: the menu rebuilt from
# it runs in a process of its own, fits itself and closes on Escape, so the
# tray still works.
rm -f "$LOG_DIR"/quarrow.log.*
"$QUARROW" >"$WORK/stuck.txt" 2>&1 &
pid=$!
PIDS+=("$pid")
item="org.kde.StatusNotifierItem-$pid-1"
for ((i = 0; i < 100; i++)); do grep -q "registered $item" "$WORK/watcher.txt" && break; sleep 0.1; done
for ((i = 0; i < 300; i++)); do (($(count_log 'on_page_load fired') >= 4)) && break; sleep 0.1; done
sleep 1
[[ $(web_processes "$pid") == 1 ]] || fail "the two pages do not share one web process"
stuck=$(for p in $(descendants "$pid"); do [[ "$(cat /proc/"$p"/comm)" == WebKitWebProces* ]] && echo "$p"; done)
kill -STOP "$stuck"
xdotool mousemove 400 300
gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
  --method org.kde.StatusNotifierItem.ContextMenu 400 300 >/dev/null
wait_log 'INFO brelt::tray_menu: tray-menu window recreated after webview failure' 15
wait_visible QuarrowTrayMenu 10 >/dev/null || fail "the rebuilt tray menu is not shown"
sleep 1
read -r x y w h < <(geometry QuarrowTrayMenu) || fail "the rebuilt tray menu vanished"
[[ "$x,$y,$h" == 400,300,101 ]] || fail "the rebuilt menu at $x,$y (${w}x$h) did not fit itself at the pointer"
[[ $(web_processes "$pid") == 2 ]] || fail "the rebuilt menu did not get a web process of its own"
xdotool key Escape
for ((i = 0; i < 20; i++)); do [[ -z "$(visible_window QuarrowTrayMenu)" ]] && break; sleep 0.1; done
[[ -z "$(visible_window QuarrowTrayMenu)" ]] || fail "Escape did not close the menu rebuilt from a stuck process"
ok "a stuck shared web process: the menu is rebuilt in a process of its own, fits itself and closes on Escape"
kill -CONT "$stuck"
kill "$pid"
wait "$pid" 2>/dev/null || true

# Two monitors side by side: the menu opens on the one under the pointer, not
# on the one where its hidden window happens to be (the left one).
start_two_monitors
if [[ -z "$TWO_MONITORS" ]]; then
  skip "two monitors: Xorg with a configuration of its own needs root"
  exit 0
fi
export DISPLAY=$TWO_MONITORS
rm -f "$LOG_DIR"/quarrow.log.*
"$QUARROW" >"$WORK/third.txt" 2>&1 &
pid=$!
PIDS+=("$pid")
item="org.kde.StatusNotifierItem-$pid-1"
for ((i = 0; i < 100; i++)); do grep -q "registered $item" "$WORK/watcher.txt" && break; sleep 0.1; done
wait_log 'on_page_load fired' 30
sleep 1
# pointer x, y -> expected top-left of the menu
for case in "1400 200 1400,200" "2500 100 2346,100" "1400 1000 1400,891"; do
  read -r px py want <<<"$case"
  xdotool mousemove "$px" "$py"
  gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
    --method org.kde.StatusNotifierItem.ContextMenu "$px" "$py" >/dev/null
  sleep 1
  read -r x y w h < <(geometry QuarrowTrayMenu) || fail "tray menu not shown on the right monitor"
  [[ "$x,$y" == "$want" ]] || fail "pointer at $px,$py on the right monitor: menu at $x,$y (${w}x$h), expected $want"
  ok "two monitors, pointer at $px,$py on the right one: menu at $x,$y"
  xdotool key Escape
  sleep 0.5
done
