#!/usr/bin/env bash
# The whole application's proportional memory after a big scan: starts
# PROGRAM on TREE under a virtual display and a private D-Bus session, waits
# for the scan to end and the page to settle, then sums Pss over the program
# and every process below it (the web process, the network process, and any
# sandbox around them). Prints "pss_kib=N processes=M" (the middle of three
# samples), then one "  NAME pss_kib=N" line per process.
#   app_pss.sh PROGRAM TREE
set -euo pipefail

source "$(dirname "$0")/desktop.sh"
in_desktop_session "$@"

program=$1 tree=$2
scratch_home quarrow-pss

"$program" "$tree" >"$work/out.txt" 2>&1 &
pid=$!
finish() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work" 2>/dev/null || true; }
}
trap finish EXIT

for ((i = 0; i < 3000; i++)); do
  grep -qs 'scan summary' "$log_dir"/quarrow.log.* && break
  kill -0 "$pid" 2>/dev/null || { echo "app_pss: the program ended early" >&2; cat "$work/out.txt" >&2; exit 1; }
  sleep 0.1
done
grep -qs 'scan summary' "$log_dir"/quarrow.log.* || { echo "app_pss: the scan did not end in 5 minutes" >&2; exit 1; }

# Both pages load while the scan runs, then fetch the root's children and
# draw. The figure is taken once both have loaded and five quiet seconds have
# passed: the middle one of three samples a second apart.
for ((i = 0; i < 300; i++)); do
  (($(cat "$log_dir"/quarrow.log.* | grep -c 'on_page_load fired') >= 4)) && break
  sleep 0.1
done
sleep 5
samples=()
for ((i = 0; i < 3; i++)); do
  sum=0
  for p in $(descendants "$pid"); do sum=$((sum + $(pss_of "$p"))); done
  samples+=("$sum")
  sleep 1
done
middle=$(printf '%s\n' "${samples[@]}" | sort -n | sed -n 2p)

procs=($(descendants "$pid"))
echo "pss_kib=$middle processes=${#procs[@]}"
for p in "${procs[@]}"; do
  echo "  $(cat /proc/"$p"/comm 2>/dev/null || echo gone) pss_kib=$(pss_of "$p")"
done
