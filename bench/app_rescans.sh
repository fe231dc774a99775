#!/usr/bin/env bash
# The application's memory across rescans: starts PROGRAM (quarrow-test, which
# evaluates a page script) on TREE under a virtual display and a private D-Bus
# session, rescans with F5 until SCANS scans have ended, and prints the
# proportional memory (Pss) of the program itself and of its web processes
# after the first scan and after the last, each taken once the page has been
# still for five seconds.
#   app_rescans.sh PROGRAM TREE [SCANS]
# prints "native first=KiB last=KiB" and "web first=KiB last=KiB".
set -euo pipefail

source "$(dirname "$0")/desktop.sh"
in_desktop_session "$@"

program=$1 tree=$2 scans=${3:-25}
here=$(cd "$(dirname "$0")" && pwd)
scratch_home quarrow-rescans
{
  cat "$here/../tests/system/page_helpers.js"
  printf 'const CFG = {"scans": %d, "holdMs": 9000, "doneText": "Scan complete"};\n' "$scans"
  cat "$here/app_rescans.js"
} >"$work/script.js"

QUARROW_TEST_SCRIPT="$work/script.js" "$program" "$tree" >"$work/out.txt" 2>&1 &
pid=$!
finish() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work" 2>/dev/null || true; }
}
trap finish EXIT

said() { cat "$log_dir"/quarrow.log.* 2>/dev/null | grep -c "APPTEST $1" || true; }
wait_said() {
  for ((i = 0; i < 6000; i++)); do
    (($(said "$1") > 0)) && return 0
    (($(said 'error FAIL') == 0)) || { grep -h 'APPTEST error' "$log_dir"/quarrow.log.* >&2; exit 1; }
    kill -0 "$pid" 2>/dev/null || { echo "app_rescans: the program ended early" >&2; cat "$work/out.txt" >&2; exit 1; }
    sleep 0.1
  done
  echo "app_rescans: no '$1' in 10 minutes" >&2
  exit 1
}
web_pss() {
  local sum=0 p
  for p in $(descendants "$pid"); do
    [[ "$(cat /proc/"$p"/comm 2>/dev/null)" == WebKitWebProces* ]] && sum=$((sum + $(pss_of "$p")))
  done
  echo "$sum"
}

wait_said scan=1
sleep 5
native_first=$(pss_of "$pid") web_first=$(web_pss)
wait_said "scan=$scans"
sleep 5
native_last=$(pss_of "$pid") web_last=$(web_pss)
echo "native first=$native_first last=$native_last"
echo "web first=$web_first last=$web_last"
