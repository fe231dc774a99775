#!/usr/bin/env bash
# A folder given on the command line ends on its treemap, whatever the timing:
# a tiny folder is scanned before the page listens for scan events, a big
# tree is still being scanned when it starts to. Either way the welcome
# overlay goes, the address field names the folder, the treemap is drawn and
# the status reads "Scan complete" at 100 %. Screenshots of the tiny-folder
# scan in both themes go to build/artifacts/.
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)

tiny="$WORK/fixture/tiny"
make_fixture "$tiny"
# A tree whose scan takes seconds, so that the page starts to listen while
# the scan runs: a million folders on tmpfs when there is one (folders cost
# no blocks there, and making and removing them is quick), else 200,000 on
# the disk, where each one costs more; one file, so that the treemap has a
# tile.
folders_k=200 big_parent="$WORK/fixture"
if [[ -d /dev/shm && -w /dev/shm ]] && (($(df --output=iavail /dev/shm | tail -n1) > 1500000)); then
  big_parent=$(mktemp -d /dev/shm/quarrow-systest.XXXXXX)
  TIDY+=("$big_parent")
  folders_k=1000
fi
big="$big_parent/big"
mkdir -p "$big"
for ((i = 0; i < folders_k; i++)); do mkdir -p "$big/d$i/"{0..999}; done
head -c 40960 /dev/urandom >"$big/d0/file.bin"

# write_cfg FILE SEED THEME
write_cfg() {
  $PY - "${@:2}" <<'PYEOF' | page_script "$1" "$here/app_cmdline.js"
import json, sys
seed, theme = sys.argv[1:3]
bg = {"dark": [20, 24, 29], "light": [242, 244, 247]}[theme]
cfg = {"seedOnly": seed == "1", "theme": theme, "background": bg}
print(json.dumps(cfg))
PYEOF
}

# run_app SCRIPT [PATH]: the application with that test script, until it quits.
run_app() {
  rm -f "$LOG_DIR"/quarrow.log.*
  QUARROW_TEST_SCRIPT="$1" "$QUARROW" "${@:2}" >>"$WORK/out.txt" 2>&1 &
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

# scan THEME PATH SHOT: stores THEME, then starts the application with PATH
# and checks what the window shows once the scan is over.
scan() {
  local theme=$1 path=$2 shot=$3 tries=0
  write_cfg "$WORK/seed.js" 1 "$theme"
  write_cfg "$WORK/run.js" 0 "$theme"
  run_app "$WORK/seed.js"
  wait_log "APPTEST seeded=$theme" 60
  wait_exit
  while :; do
    run_app "$WORK/run.js" "$path"
    wait_log 'APPTEST (seeded|first)=' 60
    log_text | grep -q 'APPTEST first=' && break
    # The stored choice did not survive the last exit: it is stored again.
    wait_exit
    tries=$((tries + 1))
    ((tries < 2)) || fail "theme $theme did not stay stored"
  done
  wait_log 'APPTEST (screenshot-now|error FAIL)' 90
  page_error "$theme $path"
  if [[ -n "$shot" ]]; then
    colours=$(window_shot "$shot")
  fi
  wait_log 'APPTEST done' 30
  wait_exit
  [[ $(apptest welcome) == hidden ]] || fail "$theme $path: the welcome overlay is still shown"
  [[ $(apptest addr) == "$path" ]] || fail "$theme $path: address field reads '$(apptest addr)'"
  [[ $(apptest bar) == 100% ]] || fail "$theme $path: progress bar reads '$(apptest bar)'"
  [[ $(apptest look) == "$theme" ]] || fail "$theme $path: page shows theme $(apptest look)"
  painted=$(apptest painted)
  ((${painted%/*} > ${painted#*/} / 2)) || fail "$theme $path: treemap paints only $painted pixels"
}

for theme in dark light; do
  shot="$ARTIFACTS/cmdline-scan-$theme.png"
  scan "$theme" "$tiny" "$shot"
  first=$(apptest first)
  ok "$theme: quarrow <tiny folder>: page first showed '$first', then 'Scan complete' at 100 %, overlay hidden, address filled, treemap $(apptest painted) pixels (build/artifacts/$(basename "$shot"))"
done

scan dark "$big" ""
first=$(apptest first)
# The case this tree is for: the page began listening while the scan ran.
[[ "$first" == Scanning:* ]] || fail "big tree: the scan had ended before the page loaded ('$first'); the tree is too small for this machine"
ok "quarrow <big tree>: page first showed '$first', then 'Scan complete' at 100 %, overlay hidden, address filled, treemap $(apptest painted) pixels"
