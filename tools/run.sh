#!/usr/bin/env bash
# `make run`: starts Quarrow on this desktop with the given arguments (a path
# to scan, --exit-after-scan, ...). Without a display it runs the self-check
# on the home folder under a virtual display and prints its result line.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec build/quarrow "$@"
fi

echo "No display (\$DISPLAY and \$WAYLAND_DISPLAY are empty): running the self-check on $HOME under a virtual display."
out=$(mktemp)
trap 'rm -f "$out"' EXIT
rc=0
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" build/quarrow --smoke "$HOME" >"$out" 2>/dev/null || rc=$?
if ! grep '^SMOKE_RESULT ' "$out"; then
  echo "the self-check printed no result (exit status $rc)" >&2
  exit 1
fi
exit "$rc"
