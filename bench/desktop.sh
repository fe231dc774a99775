# Sourced by the benches that run the desktop application: a private virtual
# display and D-Bus session, a scratch home, and the proportional memory of
# the application's processes.

# Runs the sourcing script again inside its own display and session bus
# (once: the second run sees QUARROW_BENCH_INNER).
in_desktop_session() {
  if [[ -z "${QUARROW_BENCH_INNER:-}" ]]; then
    export QUARROW_BENCH_INNER=1
    exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
  fi
}

# scratch_home PREFIX: a fresh folder for HOME and every XDG folder, in $work;
# the application's log folder in $log_dir.
scratch_home() {
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
  export XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" NO_AT_BRIDGE=1
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME"
  chmod 700 "$XDG_RUNTIME_DIR"
  log_dir="$XDG_DATA_HOME/com.quarrow.app/logs"
}

# descendants PID: PID and every process below it.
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

# pss_of PID: its proportional memory in KiB (0 once it is gone).
pss_of() { awk '/^Pss:/ {print $2}' /proc/"$1"/smaps_rollup 2>/dev/null || echo 0; }
