#!/usr/bin/env bash
# The main window with a scan of a home folder (cleanup advice, a project's
# build output, a link, long names) photographed at its smallest useful size,
# 800 × 500, and at 1920 × 1080, in both themes:
# build/artifacts/window-{light,dark}-{800x500,1920x1080}.png. At 800 × 500
# the list keeps its names readable: the file counts give way.
# Room for a 1920 × 1080 page and the frame around it.
QUARROW_TEST_SCREEN=2048x1280x24
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)

# A home folder as a developer's looks: caches to clean, a web project and a
# Rust crate with their build output, documents with long names, a link.
blocks() { mkdir -p "$(dirname "$1")"; head -c $(($2 * 4096)) /dev/zero >"$1"; }
blocks "$HOME/.cache/thumbnails/large/a.png" 300
blocks "$HOME/.cache/pip/http/b" 120
blocks "$HOME/src/web/node_modules/react/index.js" 200
blocks "$HOME/src/web/package.json" 1
blocks "$HOME/src/crate/target/debug/crate" 260
blocks "$HOME/src/crate/Cargo.toml" 1
blocks "$HOME/Documents/Annual report 2024 — final version for the board (signed).pdf" 90
blocks "$HOME/Documents/notes.txt" 2
blocks "$HOME/Videos/holiday-2023-08-14-lake-garda-drone-footage-4k.mp4" 400
ln -s /usr/share "$HOME/shared-data"

sizes='[[800, 500], [1920, 1080]]'
printf '{"root": "%s", "themes": ["light", "dark"], "sizes": %s}\n' "$HOME" "$sizes" |
  page_script "$WORK/screens.js" "$here/screens.js"
QUARROW_TEST_SCRIPT="$WORK/screens.js" "$QUARROW" >"$WORK/out.txt" 2>&1 &
pid=$!
PIDS+=("$pid")
id=$(wait_visible Quarrow 30) || fail "main window not visible"

# The X window holds the page and, around it, the frame GTK draws itself (the
# shadow and resize edges of a window that draws its own title bar).
wait_log 'APPTEST (inner=|error FAIL)' 60
page_error
inner=$(apptest inner)
read -r outer_w outer_h < <(xdotool getwindowgeometry "$id" | awk '/Geometry/ {split($2, g, "x"); print g[1], g[2]}')
dx=$((outer_w - ${inner%x*})) dy=$((outer_h - ${inner#*x}))

for theme in light dark; do
  for size in 800x500 1920x1080; do
    w=${size%x*} h=${size#*x}
    # Off the window, so that no tooltip covers the photograph.
    xdotool mousemove 2040 1270 windowmove "$id" 0 0 windowsize "$id" $((w + dx)) $((h + dy))
    wait_log "APPTEST (ready=$theme-$size|error FAIL)" 60
    page_error "$theme $size"
    shot="$ARTIFACTS/window-$theme-$size.png"
    colours=$(window_shot "$shot")
    ok "$theme at $size: build/artifacts/$(basename "$shot") ($colours colours)"
  done
done
# Moves the page past the last size.
xdotool windowsize "$id" 1000 700

cols=$(apptest columns-800)
[[ "$cols" == '["lp-name","lp-size","lp-share"]' ]] || fail "the list's columns at 800 × 500: $cols"
ok "at 800 × 500 the list shows name, size and share: the file counts gave way"
cols=$(apptest columns-1920)
[[ "$cols" == '["lp-name","lp-size","lp-share","lp-files"]' ]] || fail "the list's columns at 1920 × 1080: $cols"
ok "at 1920 × 1080 every column"
