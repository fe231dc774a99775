#!/usr/bin/env bash
# The command line as a terminal user meets it: --help and --version answer
# without a display and never reach a running instance; an unknown option is
# a usage error (status 2); "--" ends the options; GTK's own --display is
# honoured; without a display the launch says so in plain words; and a
# launch prints no GLib criticals on its standard error.
source "$(dirname "$0")/lib.sh"

version=$($PY -c 'import json, sys; print(json.load(open(sys.argv[1]))["identity"]["version"])' \
  "$ROOT/config/app.json")

# bare CMD...: runs CMD with no display at all; status in RC, output in
# $WORK/out.txt and $WORK/err.txt.
bare() {
  RC=0
  env -u DISPLAY -u WAYLAND_DISPLAY "$@" >"$WORK/out.txt" 2>"$WORK/err.txt" || RC=$?
}

bare "$QUARROW_SHIPPED" --help
((RC == 0)) || fail "--help exited with $RC: $(cat "$WORK/err.txt")"
grep -q '^Usage: quarrow ' "$WORK/out.txt" || fail "--help printed no usage: $(cat "$WORK/out.txt")"
for option in --version --exit-after-scan --smoke --display --; do
  grep -qe "$option" "$WORK/out.txt" || fail "--help does not list $option"
done
[[ ! -s "$WORK/err.txt" ]] || fail "--help wrote to standard error: $(cat "$WORK/err.txt")"
bare "$QUARROW_SHIPPED" --version
((RC == 0)) || fail "--version exited with $RC"
[[ $(cat "$WORK/out.txt") == "Quarrow $version" ]] || fail "--version printed: $(cat "$WORK/out.txt")"
ok "--help and --version answer without a display"

for args in "--bogus" "-x" "--autoscan" "/tmp --exit-after-scan=1"; do
  # shellcheck disable=SC2086  # each case is several words on purpose
  bare "$QUARROW_SHIPPED" $args
  ((RC == 2)) || fail "quarrow $args exited with $RC"
  grep -q '^Usage: quarrow ' "$WORK/err.txt" || fail "quarrow $args printed no usage on standard error"
  [[ ! -s "$WORK/out.txt" ]] || fail "quarrow $args wrote to standard output"
done
ok "an unknown option or one without its value prints usage on standard error, status 2"

bare "$QUARROW_SHIPPED" /tmp
((RC != 0)) || fail "a launch without a display exited 0"
grep -qF 'Quarrow needs a graphical display (DISPLAY or WAYLAND_DISPLAY is not set)' "$WORK/err.txt" ||
  fail "without a display: $(cat "$WORK/err.txt")"
grep -q 'tevra' "$WORK/err.txt" && fail "without a display the message names an internal target"
ok "without a display the launch says so: $(head -n1 "$WORK/err.txt")"

# GTK's --display reaches GTK: the self-check runs with DISPLAY unset.
make_fixture "$WORK/fixture"
display=$DISPLAY
bare "$QUARROW_SHIPPED" --display "$display" --smoke "$WORK/fixture"
((RC == 0)) || fail "--display $display --smoke exited with $RC: $(cat "$WORK/err.txt")"
grep -q '^SMOKE_RESULT .*"files":3' "$WORK/out.txt" || fail "--display: no result line: $(cat "$WORK/out.txt")"
bare "$QUARROW_SHIPPED" --display="$display" --smoke "$WORK/fixture"
((RC == 0)) || fail "--display=$display --smoke exited with $RC"
ok "GTK's --display opens that display, in both forms"

# A running instance: --help and a usage error never reach it; "--" lets a
# folder whose name starts with "-" through.
"$QUARROW" >"$WORK/first.txt" 2>&1 &
first=$!
PIDS+=("$first")
wait_log 'on_page_load fired' 30
# Both windows are up (the tray menu's page shares the main one's web
# process) before standard error is read.
for ((i = 0; i < 100; i++)); do (($(count_log 'on_page_load fired') >= 4)) && break; sleep 0.1; done
sleep 0.5
if grep -E 'CRITICAL|-WARNING' "$WORK/first.txt"; then fail "a launch printed GLib criticals or warnings"; fi
ok "a launch prints no GLib criticals or warnings"

"$QUARROW" --help >/dev/null || fail "--help beside a running instance failed"
rc=0
"$QUARROW" --bogus >/dev/null 2>&1 || rc=$?
((rc == 2)) || fail "--bogus beside a running instance exited with $rc"
mkdir -p "$WORK/-dash"
head -c 1000 /dev/zero >"$WORK/-dash/one"
(cd "$WORK" && timeout 20 "$QUARROW" -- -dash) || fail "quarrow -- -dash failed"
wait_log "start_scan path=$WORK/-dash epoch=" 10
(($(count_log 'second instance started') == 1)) || fail "--help or a usage error reached the running instance"
ok "\"--\" ends the options; --help and usage errors stay with the launch"
