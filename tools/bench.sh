#!/usr/bin/env bash
# `make bench`, three parts:
# 1. Scan speed: times quarrow-scan against the floor probe (getdents64 and
#    one fstatat per entry on every processor: the least any scan must do),
#    du, gdu and ncdu on one seeded tree of 60,000 folders and 600,000 files
#    (generated once into the cache), warm cache, rotating the order each
#    round, and prints median wall times, the ratios, each tool's peak
#    memory and the scan tree's bytes per folder.
# 2. Event-loop stalls: quarrow-stall-bench runs a GLib main loop that ticks
#    every millisecond while list_children pages a folder of 200,000 files
#    (made once in the cache) and export_scan_report writes the report of a
#    300,000-folder tree, both through the dispatcher as the application
#    calls it; it prints the longest gap between ticks, once with the
#    commands run on the event loop as they used to be and once on the
#    command lane; then it scans the tree of part 1 three times with history
#    kept, as the application does, and prints the longest gap from each
#    scan's final event until its history entry is written.
# 3. Whole-application memory: the desktop program under a virtual display
#    scans the tree of part 1, then a tree five times larger (300,000
#    folders, 3,000,000 files, generated once too); once both pages have
#    loaded and settled, the proportional memory (Pss) of the program and
#    all its processes (web process, network process) is summed and printed
#    beside its goal (the larger tree: 250 MiB).
# 4. Memory across rescans: the tree of part 1 scanned 25 times by
#    quarrow-host and by the application (F5); memory after the last scan
#    beside after the first.
# 5. Saved scans: on the tree of part 1, `quarrow-scan -f` (the import the
#    application does) beside `ncdu -f FILE -o /dev/null` on ncdu's export of
#    it (time and peak memory; goals: faster, at most ncdu's memory), and
#    `quarrow-scan -o` beside `quarrow-scan`, `ncdu -o` and `gdu -o` (goal:
#    within 1.3 x quarrow-scan).
# 6. Browsing a finished scan: on the tree of part 1, quarrow-host's
#    `list_subtree` of the root with max_nodes 20,000 (goal <= 20 ms) and its
#    `find_entries` of `*.log` until `find_done` beside
#    `find TREE -name '*.log'` (goal <= 1.5 x find), medians of ROUNDS runs.
# 7. Scan history: on the tree of part 1, quarrow-host keeping two scans:
#    the write of an entry beside the scan's time (goal <= 25 %, on the
#    history's own thread), the database's growth per folder (goal <= 60
#    bytes), set_compare with the first as base plus the first
#    list_children (goal <= 100 ms), and what the comparison holds per
#    folder (goal <= 64 bytes).
#   ROUNDS=n          rounds of part 1 after the warm-up (default 7)
#   BUILD=dir         build folder holding the programs (default build)
#   ONLY=scan|stall|memory|rescans|exchange|browse|history   run one part only
#   SCANS=n           scans of the rescan part (default 25)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
ROUNDS=${ROUNDS:-7}
ONLY=${ONLY:-}
cache="${XDG_CACHE_HOME:-$HOME/.cache}/quarrow-bench"

stall_bench() {
  local bench="$BUILD/quarrow-stall-bench" files="$cache/files-200000" docs
  [[ -x "$bench" ]] || { echo "bench: $bench is missing (make build first)" >&2; exit 1; }
  mkdir -p "$cache"
  if [[ ! -f "$files.complete" ]]; then
    echo "Making the folder of 200,000 files once: $files"
    rm -rf "$files"
    mkdir -p "$files"
    (cd "$files" && seq -f 'file-%06g' 0 199999 | xargs touch)
    touch "$files.complete"
  fi
  make_tree
  docs=$(mktemp -d)
  echo "Event-loop stalls while the page's heaviest commands run:"
  "$bench" --sync "$files" 300000 "$docs"
  "$bench" "$files" 300000 "$docs" "$tree"
  rm -rf "$docs"
}

DIRS=60000
FILES=600000
SEED=20240611
tree="$cache/tree-$DIRS-$FILES-$SEED"
scan="$BUILD/quarrow-scan"

make_tree() {
  mkdir -p "$cache"
  if [[ ! -f "$tree.complete" ]]; then
    echo "Generating the benchmark tree once: $tree"
    c++ -O2 -std=c++20 -o "$cache/gen_tree" bench/gen_tree.cpp
    rm -rf "$tree"
    "$cache/gen_tree" "$tree" "$DIRS" "$FILES" "$SEED"
    touch "$tree.complete"
  fi
}

if [[ "$ONLY" == stall ]]; then
  stall_bench
  exit 0
fi

memory_bench() {
  local app="$BUILD/quarrow" out kib
  [[ -x "$app" ]] || { echo "bench: $app is missing (make build first)" >&2; exit 1; }
  make_tree
  app_memory "$app" "$tree" "goal: see the larger tree"
  # Ten times the folders of a usual home folder: memory for folders only
  # keeps it within what a tray program may hold.
  local big="$cache/tree-300000-3000000-$SEED"
  if [[ ! -f "$big.complete" ]]; then
    echo "Generating the larger tree once: $big"
    c++ -O2 -std=c++20 -o "$cache/gen_tree" bench/gen_tree.cpp
    rm -rf "$big"
    "$cache/gen_tree" "$big" 300000 3000000 "$SEED"
    touch "$big.complete"
  fi
  app_memory "$app" "$big" "goal <= 250 MiB"
}

# app_memory PROGRAM TREE GOAL: the whole application's Pss after scanning TREE.
app_memory() {
  local app=$1 tree=$2 goal=$3 out kib
  echo "Whole-application memory after scanning $tree:"
  # The session bus and the display server print their own chatter.
  out=$(bench/app_pss.sh "$app" "$tree" 2>/dev/null | grep -E '^(pss_kib=|  )') || {
    echo "bench: the application could not be measured" >&2
    exit 1
  }
  sed -n 's/^  \(.*\) pss_kib=\(.*\)/\1 \2/p' <<<"$out" |
    awk '{printf "  %-16s %8.1f MiB\n", $1, $2 / 1024}'
  kib=$(sed -n 's/^pss_kib=\([0-9]*\).*/\1/p' <<<"$out")
  awk -v k="$kib" -v g="$goal" 'BEGIN {printf "whole application PSS %.1f MiB   (%s)\n", k / 1024, g}'
}

# The same tree scanned again and again, as a program that lives in the tray
# is used: quarrow-host through its protocol, and the application (the test
# build, which takes a page script) rescanning with F5.
rescan_bench() {
  local host="$BUILD/quarrow-host" app="$BUILD/quarrow-test" scans=${SCANS:-25} out
  [[ -x "$host" && -x "$app" ]] || { echo "bench: $host or $app is missing (make build first)" >&2; exit 1; }
  make_tree
  echo "Memory after $scans scans of $tree beside after the first:"
  out=$(python3 bench/host_rescans.py "$host" "$tree" "$scans")
  out+=$'\n'$(bench/app_rescans.sh "$app" "$tree" "$scans" 2>/dev/null | grep -E '^(native|web) ')
  awk '{split($2, f, "="); split($3, l, "="); goal = $1 == "web" ? 1.1 : 1.2
        printf "  %-28s first %7.1f MiB  last %7.1f MiB  ratio %.2f   (goal <= %.1f)\n",
               $1 == "host" ? "quarrow-host (RSS)" : $1 == "native" ? "application, native (PSS)" : "application, web (PSS)",
               f[2] / 1024, l[2] / 1024, l[2] / f[2], goal}' <<<"$out"
}

exchange_bench() {
  local rounds=${ROUNDS:-5} dir export i k
  make_tree
  dir=$(mktemp -d)
  export="$dir/ncdu.json"
  ncdu -q -x -o "$export" "$tree" >/dev/null 2>&1
  echo "Saved scans, on $tree ($(du -h "$export" | cut -f1) as ncdu's export):"
  local names=("quarrow-scan -f (import)" "ncdu -f FILE -o /dev/null" "quarrow-scan"
               "quarrow-scan -o FILE" "ncdu -x -o FILE" "gdu -n -x -o FILE")
  xrun() {
    local cmd
    case $1 in
      0) cmd=("$scan" -f "$export") ;;
      1) cmd=(ncdu -f "$export" -o /dev/null) ;;
      2) cmd=("$scan" "$tree") ;;
      3) cmd=("$scan" -o "$dir/out.json" "$tree") ;;
      4) cmd=(ncdu -x -o "$dir/out.json" "$tree") ;;
      5) cmd=(gdu -n -x -o "$dir/out.json" "$tree") ;;
    esac
    local t0 t1
    t0=$(date +%s%N)
    /usr/bin/time -v -o "$dir/time" "${cmd[@]}" >/dev/null 2>&1
    t1=$(date +%s%N)
    echo "$(((t1 - t0) / 1000000)) $(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$dir/time")" >>"$dir/runs.$1"
  }
  for ((i = 0; i < 6; i++)); do xrun "$i"; rm -f "$dir/runs.$i"; done
  for ((r = 0; r < rounds; r++)); do
    for ((k = 0; k < 6; k++)); do xrun $(((r + k) % 6)); done
  done
  local -a w m
  for ((i = 0; i < 6; i++)); do
    w[$i]=$(cut -d' ' -f1 "$dir/runs.$i" | median)
    m[$i]=$(cut -d' ' -f2 "$dir/runs.$i" | sort -n | tail -1)
    printf '  %-28s median %7s ms   peak RSS %7.1f MiB\n' "${names[$i]}" "${w[$i]}" \
      "$(awk -v k="${m[$i]}" 'BEGIN {print k / 1024}')"
  done
  echo "  import / ncdu -f               wall $(ratio "${w[0]}" "${w[1]}")   memory $(ratio "${m[0]}" "${m[1]}")   (goals < 1, <= 1)"
  # With -o ncdu only passes the file through; to be looked at, it holds the
  # whole tree as the import does: its memory then, under a terminal, until q.
  local held
  (sleep 4; printf q) | script -qc "/usr/bin/time -f %M -o '$dir/held' ncdu -f '$export'" /dev/null >/dev/null 2>&1 || true
  held=$(tail -n1 "$dir/held" 2>/dev/null || echo 0)
  printf '  %-28s                 peak RSS %7.1f MiB\n' "ncdu -f FILE (browsing)" "$(awk -v k="$held" 'BEGIN {print k / 1024}')"
  echo "  import / ncdu -f, browsing     memory $(ratio "${m[0]}" "$held")   (both hold the tree)"
  echo "  quarrow-scan -o / quarrow-scan wall $(ratio "${w[3]}" "${w[2]}")   (goal <= 1.30)"
  echo "  quarrow-scan -o / ncdu -o      wall $(ratio "${w[3]}" "${w[4]}")"
  echo "  quarrow-scan -o / gdu -o       wall $(ratio "${w[3]}" "${w[5]}")"
  rm -rf "$dir"
}
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : int((v[NR/2]+v[NR/2+1])/2)}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# What the page asks of a finished scan: the nested overview's folders in
# one answer, and a find over every name.
browse_bench() {
  local host="$BUILD/quarrow-host" out
  [[ -x "$host" ]] || { echo "bench: $host is missing (make build first)" >&2; exit 1; }
  make_tree
  echo "Browsing the finished scan of $tree (medians of ${ROUNDS} runs):"
  out=$(python3 bench/host_browse.py "$host" "$tree" "$ROUNDS" '*.log')
  awk '{split($2, m, "="); split($3, n, "="); v[$1] = m[2]; c[$1] = n[2]}
       END {
         printf "  list_subtree of the root, max_nodes 20,000   %7.1f ms  (%d folders)   (goal <= 20 ms)\n", v["subtree"], c["subtree"]
         printf "  find_entries *.log until find_done          %7.1f ms  (%d found)\n", v["find"], c["find"]
         printf "  find TREE -name *.log                        %7.1f ms  (%d found)\n", v["findutils"], c["findutils"]
         printf "  find_entries / find                          %7.2f      (goal <= 1.50)\n", v["find"] / v["findutils"]
       }' <<<"$out"
}

# The scan history: writing an entry, its size, comparing with it.
history_bench() {
  local host="$BUILD/quarrow-host" out
  [[ -x "$host" ]] || { echo "bench: $host is missing (make build first)" >&2; exit 1; }
  make_tree
  echo "Scan history on $tree:"
  out=$(python3 bench/host_history.py "$host" "$tree")
  awk '{for (i = 2; i <= NF; i++) {split($i, kv, "="); v[$1 "." kv[1]] = kv[2]}}
       END {
         printf "  history write %6.0f ms beside the scan %6.0f ms: %.0f %%   (goal <= 25 %%, off the event loop)\n", v["scan.write_ms"], v["scan.ms"], 100 * v["scan.write_ms"] / v["scan.ms"]
         printf "  database growth per scan     %6.1f bytes per folder   (goal <= 60)\n", v["growth.bytes_per_folder"]
         printf "  set_compare + list_children  %6.1f ms   (goal <= 100)\n", v["compare.ms"]
         printf "  comparison memory            %6.1f bytes per folder   (goal <= 64)\n", v["compare_memory.bytes_per_folder"]
       }' <<<"$out"
}

if [[ "$ONLY" == browse ]]; then
  browse_bench
  exit 0
fi
if [[ "$ONLY" == history ]]; then
  history_bench
  exit 0
fi
if [[ "$ONLY" == exchange ]]; then
  exchange_bench
  exit 0
fi
if [[ "$ONLY" == memory ]]; then
  memory_bench
  exit 0
fi
if [[ "$ONLY" == rescans ]]; then
  rescan_bench
  exit 0
fi

floor="$BUILD/quarrow-floor-probe"
[[ -x "$scan" ]] || { echo "bench: $scan is missing (make build first)" >&2; exit 1; }
[[ -x "$floor" ]] || { echo "bench: $floor is missing (make build first)" >&2; exit 1; }
for tool in du gdu ncdu /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is not installed (make deps)" >&2; exit 1; }
done

make_tree

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

names=(quarrow-scan "floor probe" "du -s -B1 -x" "gdu -n -p -x" "ncdu -o /dev/null")
tools=${#names[@]}
run() {  # run INDEX: one timed run, appends "wall_ms rss_kb" to the tool's file
  local i=$1 t0 t1 cmd
  case $i in
    0) cmd=("$scan" "$tree") ;;
    1) cmd=("$floor" "$tree") ;;
    2) cmd=(du -s -B1 -x "$tree") ;;
    3) cmd=(gdu -n -p -x "$tree") ;;
    4) cmd=(ncdu -x -o /dev/null "$tree") ;;
  esac
  t0=$(date +%s%N)
  /usr/bin/time -v -o "$work/time.$i" "${cmd[@]}" >"$work/out.$i" 2>/dev/null
  t1=$(date +%s%N)
  local rss
  rss=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$work/time.$i")
  echo "$(((t1 - t0) / 1000000)) $rss" >>"$work/runs.$i"
}

echo "Tree: $tree ($DIRS folders, $FILES files)"
echo "Warm-up run of each tool ..."
for ((i = 0; i < tools; i++)); do run "$i"; rm -f "$work/runs.$i"; done
echo "quarrow-scan: $(cat "$work/out.0")"
echo "du -s -B1 -x: $(cut -f1 "$work/out.2") bytes on disk (the scan's \"disk\")"

echo "Timing $ROUNDS rounds, order rotating each round ..."
for ((r = 0; r < ROUNDS; r++)); do
  for ((k = 0; k < tools; k++)); do run $(((r + k) % tools)); done
done

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : int((v[NR/2]+v[NR/2+1])/2)}'; }
declare -a wall rss
for ((i = 0; i < tools; i++)); do
  wall[$i]=$(cut -d' ' -f1 "$work/runs.$i" | median)
  rss[$i]=$(cut -d' ' -f2 "$work/runs.$i" | sort -n | tail -1)
done

echo
printf '%-18s %12s %12s %12s %14s\n' tool "median ms" "min ms" "max ms" "peak RSS MiB"
for ((i = 0; i < tools; i++)); do
  printf '%-18s %12s %12s %12s %14.1f\n' "${names[$i]}" "${wall[$i]}" \
    "$(cut -d' ' -f1 "$work/runs.$i" | sort -n | head -1)" \
    "$(cut -d' ' -f1 "$work/runs.$i" | sort -n | tail -1)" \
    "$(awk -v k="${rss[$i]}" 'BEGIN {print k / 1024}')"
done
echo
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo "quarrow-scan / floor probe     wall $(ratio "${wall[0]}" "${wall[1]}")   (goal <= 1.10)"
echo "quarrow-scan / du -s -B1 -x    wall $(ratio "${wall[0]}" "${wall[2]}")   (earlier goal <= 0.55)"
echo "quarrow-scan / gdu -n -p -x    wall $(ratio "${wall[0]}" "${wall[3]}")   (earlier goal <= 0.40)"
echo "quarrow-scan / ncdu -o         wall $(ratio "${wall[0]}" "${wall[4]}")"
echo "quarrow-scan / gdu -n -p -x    peak memory $(ratio "${rss[0]}" "${rss[3]}")   (goal < 0.05)"
"$scan" --stats "$tree" 2>"$work/stats" >/dev/null
awk -F'[:,}]' '{for (i = 1; i < NF; i++) {gsub(/[{" ]/, "", $i); v[$i] = $(i + 1)}}
  END {printf "scan tree: %.0f bytes per folder (%d folders, %d bytes)   (goal <= 200)\n",
       v["tree_bytes"] / v["nodes"], v["nodes"], v["tree_bytes"]}' "$work/stats"
echo "(machine: $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg))"

if [[ "$ONLY" != scan ]]; then
  echo
  stall_bench
  echo
  memory_bench
  echo
  rescan_bench
  echo
  exchange_bench
  echo
  browse_bench
  echo
  history_bench
fi
