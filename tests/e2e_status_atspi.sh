#!/usr/bin/env bash
# The status line as a screen reader gets it, over AT-SPI from the real program on a private X
# server and a private session bus: a status bar whose name is the newest message, and a new
# message announced as a change of that name; the messages read from the keyboard through
# Tuner > Module Messages.
# Usage: e2e_status_atspi.sh BUILD_DIR. Exit 0 passed, 1 failed, 77 skipped (no Xvfb or xdotool).
set -uo pipefail

build_arg=${1:?usage: e2e_status_atspi.sh BUILD_DIR}
# A bus of its own, so nothing of the machine's desktop takes part.
if [ "${TQ5M_E2E_OWN_BUS:-}" != 1 ]; then
    command -v dbus-run-session >/dev/null 2>&1 || { echo "e2e: dbus-run-session is not installed (scripts/bootstrap installs it)" >&2; exit 1; }
    TQ5M_E2E_OWN_BUS=1 exec dbus-run-session -- "$0" "$@"
fi
source "$(dirname "$0")/e2e_support.sh"
probe="/usr/bin/python3 $(cd "$(dirname "$0")" && pwd)/atspi_probe.py"

# No device: com1 leads nowhere, so every command says that nothing was sent.
ln -s "$work/missing" "$TQ5M_HOME/devices/com1"
printf '[Commport]\nPort=1\n' > "$TQ5M_HOME/CV_TQ5M"
start_x_server
export QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
unset NO_AT_BRIDGE
(cd "$work" && exec "$build/tunerhost") >"$work/panel.out" 2>"$work/panel.err" &
panel_pid=$!
pids="$panel_pid $pids"

step="start"
find_window box '^ERROR$' || fail "expected the box 'ERROR' for the missing device"
focus "$box"
keys Return
find_window panel '^Corvane TQ5MD' || fail "expected the panel"
wait_for 10 eval '$probe name tunerhost >"$work/name" 2>"$work/probe.err"' \
    || fail "no status bar over AT-SPI: $(cat "$work/probe.err")"
[ "$(cat "$work/name")" = "" ] || fail "expected an empty status bar at the start, it is named '$(cat "$work/name")'"

step="announced"
$probe announced tunerhost 10 >"$work/announced" 2>"$work/announce.err" &
listener=$!
pids="$pids $listener"
wait_for 10 grep -q '^listening$' "$work/announced" || fail "the AT-SPI listener did not start: $(cat "$work/announce.err")"
focus "$panel"
keys Tab Return
wait "$listener"
heard=$(sed -n 's/^announced: //p' "$work/announced" | head -n 1)
[[ "$heard" =~ ^[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\ \ Not\ connected:\ nothing\ was\ sent$ ]] \
    || fail "expected the announcement 'hh:mm:ss  Not connected: nothing was sent', heard '$heard'"

step="name"
keys Return
wait_for 5 eval '$probe name tunerhost >"$work/name" 2>/dev/null && [[ "$(cat "$work/name")" == *"(and 1 more)" ]]' \
    || fail "expected the status bar's name to end in '(and 1 more)', it is '$(cat "$work/name")'"
[[ "$(cat "$work/name")" =~ ^[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\ \ Not\ connected:\ nothing\ was\ sent\ \ \(and\ 1\ more\)$ ]] \
    || fail "expected the status bar named 'hh:mm:ss  Not connected: nothing was sent  (and 1 more)', it is '$(cat "$work/name")'"

# ---- A burst of two refusals, then every message read through Tuner > Module Messages ----

step="burst"
"$build/tq5md-sim" --link 1 --error 1:4:7 --error 1:15:8 >"$work/sim.out" 2>"$work/sim.err" &
pids="$pids $!"
wait_for 5 eval '[ "$(xdotool getwindowname "$panel")" = "Corvane TQ5MD  Project Untitled  - connected on com1" ]' \
    || fail "expected the panel to connect to the simulator"
focus "$panel"
keys alt+t
keys i
find_window info '^Information$' || fail "expected the dialog 'Information'"
wait_for 5 eval '[ "$(grep -c "^T1: " "$work/panel.err")" = 2 ]' || fail "expected two refusals on standard error"
focus "$info"
keys Return
wait_for 5 window_gone '^Information$' || fail "expected EXIT to close Information"

step="messages"
focus "$panel"
keys alt+t
keys m
find_window messages '^Module Messages$' || fail "expected the window 'Module Messages'"
wait_for 5 eval '$probe list tunerhost "Module Messages" >"$work/list" 2>"$work/probe.err"' \
    || fail "could not read the messages over AT-SPI: $(cat "$work/probe.err")"
clock='[0-2][0-9]:[0-5][0-9]:[0-6][0-9]'
# The line opened when the simulator came: the list keeps the line's events too.
expected=("focused" "$clock  T1: Get Signal = Tuner has failed" "$clock  T1: Get Service = Tuner is OFF"
    "$clock  Line opened: com1 \\(/dev/pts/[0-9]+\\)"
    "$clock  Not connected: nothing was sent" "$clock  Not connected: nothing was sent")
mapfile -t listed <"$work/list"
[ "${#listed[@]}" = "${#expected[@]}" ] || fail "expected the list to have the keyboard and five messages, got:"$'\n'"$(cat "$work/list")"
for i in "${!expected[@]}"; do
    [[ "${listed[i]}" =~ ^${expected[i]}$ ]] || fail "expected line $i to be '${expected[i]}', got:"$'\n'"$(cat "$work/list")"
done
keys Escape
wait_for 5 window_gone '^Module Messages$' || fail "expected Escape to close Module Messages"

echo "e2e: passed (status bar over AT-SPI: named by its message, a new message announced, every message listed, newest first, from the keyboard)"
