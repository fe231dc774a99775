#!/usr/bin/env bash
# The whole path a user takes: type a folder into the address bar, press
# Enter, see the treemap painted, export the report (HTML and CSV in the
# Documents folder, with the tree's totals), in dark and light theme and in
# English and Chinese, with a screenshot of each in build/artifacts/.
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)

# 3 folders, 10 files of whole 4 KiB blocks (random, so nothing is sparse or
# compressed): 1..10 blocks, 55 blocks in all.
fixture="$WORK/fixture/tree"
mkdir -p "$fixture/docs/old" "$fixture/media"
n=0
for place in docs docs docs docs/old docs/old docs/old media media media media; do
  n=$((n + 1))
  head -c $((n * 4096)) /dev/urandom >"$fixture/$place/file$n.bin"
done
total_files=10 total_dirs=3
[[ $(find "$fixture" -type f | wc -l) == "$total_files" ]] || fail "fixture has the wrong file count"
# Both sizes as du counts them: every entry's own, the folders' included.
total_bytes=$(du -sb "$fixture" | cut -f1)
total_disk=$(du -s -B1 "$fixture" | cut -f1)

DOCS="$HOME/Documents"
mkdir -p "$DOCS"

# theme, language, treemap background (r,g,b), "status text|toast text".
# Each run leaves the next one's choice stored, as the settings would.
combos=(
  "dark en 20,24,29 Scan complete|Report saved"
  "light zh 242,244,247 扫描完成|报告已保存"
  "dark zh 20,24,29 扫描完成|报告已保存"
  "light en 242,244,247 Scan complete|Report saved"
)

# write_cfg FILE SEED THEME LANG BG DONE SAVED NEXT_THEME NEXT_LANG HOLD_MS
write_cfg() {
  $PY - "${@:2}" "$fixture" <<'PYEOF' | page_script "$1" "$here/app_scan.js"
import json, sys
seed, theme, lang, bg, done, saved, nt, nl, hold, root = sys.argv[1:11]
cfg = {
    "seedOnly": seed == "1", "theme": theme, "lang": lang, "root": root,
    "background": [int(x) for x in bg.split(",")], "doneText": done, "savedText": saved,
    "next": {"theme": nt, "lang": nl} if nt else None, "holdMs": int(hold),
}
print(json.dumps(cfg, ensure_ascii=False))
PYEOF
}

# start_app SCRIPT: a fresh log, and the application with that test script.
start_app() {
  rm -f "$LOG_DIR"/quarrow.log.*
  QUARROW_TEST_SCRIPT="$1" "$QUARROW" >>"$WORK/out.txt" 2>&1 &
  APP_PID=$!
  PIDS+=("$APP_PID")
}

wait_exit() {
  local i rc=0
  for ((i = 0; i < 150; i++)); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$APP_PID" 2>/dev/null && fail "the application did not quit"
  wait "$APP_PID" || rc=$?
  ((rc == 0)) || fail "the application exited with $rc"
}

# A stand-in tray host, so that the last run can open the tray menu.
$PY "$here/sni_watcher.py" "$WORK/watcher.txt" &
PIDS+=("$!")

# The first start only stores the first run's choice.
read -r theme lang _ <<<"${combos[0]}"
write_cfg "$WORK/seed.js" 1 "$theme" "$lang" 0,0,0 x x "" "" 0
start_app "$WORK/seed.js"
wait_log "APPTEST seeded=$theme,$lang" 60
wait_exit
ok "first start stores theme $theme, language $lang"

for ((c = 0; c < ${#combos[@]}; c++)); do
  IFS=' ' read -r theme lang bg texts <<<"${combos[c]}"
  done_text=${texts%%|*}
  saved_text=${texts#*|}
  next_theme="" next_lang="" hold=1500
  if ((c + 1 < ${#combos[@]})); then
    read -r next_theme next_lang _ <<<"${combos[c + 1]}"
  else
    hold=8000  # the last run also opens the tray menu
  fi
  write_cfg "$WORK/run$c.js" 0 "$theme" "$lang" "$bg" "$done_text" "$saved_text" "$next_theme" "$next_lang" "$hold"
  rm -f "$DOCS"/Quarrow-Report-*

  tries=0
  while :; do
    start_app "$WORK/run$c.js"
    wait_log 'APPTEST (seeded|look)=' 60
    log_text | grep -q 'APPTEST look=' && break
    # The stored choice did not survive the last exit: it is stored again.
    wait_exit
    tries=$((tries + 1))
    ((tries < 2)) || fail "theme $theme / language $lang did not stay stored"
  done
  look=$(apptest look)
  [[ "$look" == "$theme,$lang"* ]] || fail "page shows $look, expected $theme,$lang"

  wait_log 'APPTEST (screenshot-now|error FAIL)' 60
  page_error "$theme/$lang"
  shot="$ARTIFACTS/app-scan-$theme-$lang.png"
  colours=$(window_shot "$shot")

  tiles=$(apptest tiles)
  before=$(apptest before)
  canvas=$(apptest canvas)
  area=$((${canvas%x*} * ${canvas#*x}))
  ((area > 10000)) || fail "$theme/$lang: treemap canvas is only $canvas"
  # Two folders share the whole canvas; only outlines and labels are not tile colour.
  ((tiles > area / 2 && tiles > before)) ||
    fail "$theme/$lang: treemap paints $tiles of $area pixels ($before before the scan)"
  ok "$theme/$lang: Enter in #addr scans the tree; status '$(apptest status)'; treemap paints $tiles of $canvas pixels ($before before)"
  toast=$(apptest export)
  [[ "$toast" == *"$saved_text"*Quarrow-Report-* ]] || fail "$theme/$lang: export toast: $toast"

  if ((c + 1 == ${#combos[@]})); then
    item="org.kde.StatusNotifierItem-$APP_PID-1"
    for ((i = 0; i < 50; i++)); do grep -q "registered $item" "$WORK/watcher.txt" 2>/dev/null && break; sleep 0.1; done
    grep -q "registered $item" "$WORK/watcher.txt" || fail "the tray item did not register"
    xdotool mousemove 300 200
    gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
      --method org.kde.StatusNotifierItem.ContextMenu 300 200 >/dev/null
    menu=$(wait_visible QuarrowTrayMenu 5) || fail "tray menu not shown"
    sleep 1
    tshot="$ARTIFACTS/app-scan-tray-menu-$theme-$lang.png"
    import -window "$menu" "$tshot"
    tcolours=$(identify -format '%k' "$tshot")
    ((tcolours > 100)) || fail "tray menu screenshot looks blank ($tcolours colours)"
    ok "tray menu screenshot $tcolours colours (build/artifacts/$(basename "$tshot"))"
  fi

  wait_log 'APPTEST done' 30
  wait_exit

  html=$(find "$DOCS" -maxdepth 1 -name 'Quarrow-Report-*.html' | head -n1)
  csv=$(find "$DOCS" -maxdepth 1 -name 'Quarrow-Report-*.csv' | head -n1)
  [[ -n "$html" && -n "$csv" ]] || fail "$theme/$lang: reports not in $DOCS: $(ls "$DOCS")"
  [[ "$toast" == *"$(basename "$html")"* || "$toast" == *"$(basename "$csv")"* ]] ||
    fail "$theme/$lang: toast '$toast' names neither $(basename "$html") nor $(basename "$csv")"
  header=$(sed -n 1p "$csv" | tr -d '\r')
  [[ "$header" == "path,size_bytes,files,dirs,done,denied,timed_out,disk_bytes,mount" ]] ||
    fail "$theme/$lang: CSV header: $header"
  root_line=$(sed -n 2p "$csv" | tr -d '\r')
  IFS=, read -r r_path r_size r_files r_dirs _ _ _ r_disk _ <<<"$root_line"
  [[ "${r_path//\"/}" == "$fixture" ]] || fail "$theme/$lang: CSV root path: $root_line"
  ((r_size == total_bytes)) || fail "$theme/$lang: CSV root size $r_size, expected $total_bytes (du -sb)"
  ((r_disk == total_disk)) || fail "$theme/$lang: CSV root on disk $r_disk, expected $total_disk (du -s -B1)"
  ((r_files == total_files)) || fail "$theme/$lang: CSV root files $r_files, expected $total_files"
  ((r_dirs == total_dirs)) || fail "$theme/$lang: CSV root dirs $r_dirs, expected $total_dirs"
  grep -qF "$fixture" "$html" || fail "$theme/$lang: HTML report does not name $fixture"
  ok "$theme/$lang: export '$toast'; CSV root $r_size bytes ($r_disk on disk, as du), $r_files files, $r_dirs dirs; HTML names the tree"
  ok "$theme/$lang: screenshot $colours colours (build/artifacts/$(basename "$shot"))"
done
