#!/usr/bin/env bash
# The whole application's proportional memory after a big scan: starts
# PROGRAM on TREE under a virtual display and a private D-Bus session, waits
# for the scan to end and the page to settle, then sums Pss over the program
# and every process below it (the web process, the network process, and any
# sandbox around them). Prints "pss_kib=N processes=M" (the middle of three
# samples), then one "  NAME pss_kib=N" line per process.
#   app_pss.sh PROGRAM TREE
set -euo pipefail

if [[ -z "${QUARROW_BENCH_INNER:-}" ]]; then
  export QUARROW_BENCH_INNER=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

program=$1 tree=$2
work=$(mktemp -d /tmp/quarrow-pss.XXXXXX)
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
export XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
log_dir="$XDG_DATA_HOME/com.quarrow.app/logs"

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
descendants() {
  local all=("$1") frontier=("$1") next p c
  while ((${#frontier[@]})); do
    next=()
    for p in "${frontier[@]}"; do
      for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do next+=("$c"); done
    done
    all+=("${next[@]}")
    frontier=("${next[@]}")
  done
  echo "${all[@]}"
}
pss_of() { awk '/^Pss:/ {print $2}' /proc/"$1"/smaps_rollup 2>/dev/null || echo 0; }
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
