#!/usr/bin/env bash
# The line's life with the real program against the real simulator on a private X server,
# driven by keys and timed from outside:
#  1. the device comes while the "Unable to open" box is open: OK, and the panel connects
#     within a second;
#  2. a burst of refusals (Download to TQ5MD against a module that refuses every setting):
#     the status line and the Module Messages list, reached with the keyboard, in pictures;
#  3. the Information dialog stays open while the module is replaced: the new module gets
#     the nine queries;
#  4. a second panel finds the device busy; when the first panel ends, it connects within a
#     second.
# Pictures of the status line, Module Messages and the Information dialog with the line lost
# go to SCREENSHOTS_DIR (default: the build folder).
# Usage: e2e_line_life.sh BUILD_DIR [SCREENSHOTS_DIR]. Exit 0 passed, 1 failed, 77 skipped.
set -uo pipefail

build_arg=${1:?usage: e2e_line_life.sh BUILD_DIR [SCREENSHOTS_DIR]}
source "$(dirname "$0")/e2e_support.sh"
shots=${2:-$build}
deadline=$((SECONDS + 100))

port=40
connected="Corvane TQ5MD  Project Untitled  - connected on com$port"
not_connected="Corvane TQ5MD  Project Untitled  - NOT CONNECTED on com$port"
info_frames=$'*0,1\r*1,1\r*2,1\r*1,4\r*2,4\r*1,8\r*2,8\r*1,15\r*2,15\r'

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The visible panel window of process PID.
panel_of() { xdotool search --all --onlyvisible --pid "$1" --name '^Corvane TQ5MD' 2>/dev/null | head -n 1; }
title_of_is() { # PID TITLE
    local w
    w=$(panel_of "$1")
    [ -n "$w" ] && [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "$2" ]
}

# within_ms MS COMMAND...: true when COMMAND holds within MS milliseconds; sets `took`.
within_ms() {
    local limit=$1 start
    shift
    start=$(now_ms)
    until "$@"; do
        took=$(($(now_ms) - start))
        [ "$took" -gt "$limit" ] && return 1
        sleep 0.02
    done
    took=$(($(now_ms) - start))
}

start_sim() { # NAME ARGS...: a simulator linked as com$port, its frames logged in $work/NAME.log
    local name=$1
    shift
    "$build/tq5md-sim" --link "$port" --log "$work/$name.log" "$@" >"$work/$name.out" 2>"$work/$name.err" &
    sim_pid=$!
    pids="$pids $sim_pid"
    wait_for 5 test -s "$work/$name.out" || fail "the simulator $name did not start"
    local pty
    pty=$(head -n 1 "$work/$name.out")
    wait_for 5 eval '[ "$(readlink "$TQ5M_HOME/devices/com$port")" = "$pty" ]' \
        || fail "the simulator $name did not link itself as com$port"
}

frames_are() { [ "$(cat "$1" 2>/dev/null)" = "$2" ]; }

printf '[Commport]\nPort=%s\n' "$port" > "$TQ5M_HOME/CV_TQ5M"
start_x_server

# ---- 1. The device comes while the box says it is missing ---------------------------------

step="1 (box open)"
(cd "$work" && exec "$build/tunerhost") >"$work/panel-a.out" 2>"$work/panel-a.err" &
panel_a=$!
pids="$panel_a $pids"
find_window box '^ERROR$' || fail "expected the box 'ERROR' for the missing device, none appeared"
# While the operator reads the box, the module is plugged in. It refuses every setting.
start_sim first --error 1:25:5 --error 2:25:99
focus "$box"
xdotool key Return
within_ms 1000 title_of_is "$panel_a" "$connected" \
    || fail "expected '$connected' within 1 s of OK, got '$(xdotool getwindowname "$(panel_of "$panel_a")" 2>/dev/null)' after $took ms"
echo "e2e: box-open case connected $took ms after OK"
panel=$(panel_of "$panel_a")

# ---- 2. A burst of refusals ---------------------------------------------------------------

step="2 (burst)"
focus "$panel"
keys Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab
# The "Download to TQ5MD" button, reached as the Tuner menu's Upload item: the same command.
keys alt+t
keys u
find_window question '^Upload Project to Tuner$' || fail "expected the question 'Upload Project to Tuner'"
focus "$question"
keys Return
wait_for 5 window_gone '^Upload Project to Tuner$' || fail "the question did not close"
upload_frames=$(printf '*1,25,%s\r' 1,0,0,0 2,0,0,0 3,0,0,0 4,1,5,0 6,0,0,0)$(printf '*2,25,%s\r' 1,0,0,0 2,0,0,0 4,1,5,0 3,0,0,0 6,0,0,0)
wait_for 5 frames_are "$work/first.log" "$upload_frames" || fail "expected the ten setting frames, got '$(shown "$work/first.log")'"
wait_for 5 eval '[ "$(grep -c "^T[12]: <unknown code 25>" "$work/panel-a.err")" -ge 10 ]' \
    || fail "expected ten refusals on standard error"
sleep 0.5
import -window "$panel" "$shots/status-line-burst.png" 2>/dev/null || fail "could not take the picture of the panel"
focus "$panel"
keys alt+t
keys m
find_window messages '^Module Messages$' || fail "expected the 'Module Messages' window from Tuner > Module Messages"
keys Down Down
import -window "$messages" "$shots/module-messages.png" 2>/dev/null || fail "could not take the picture of the messages"
focus "$messages"
keys Escape
wait_for 5 window_gone '^Module Messages$' || fail "expected Escape to close Module Messages"

# ---- 3. Information while the module is replaced ----------------------------------------

step="3 (Information)"
: > "$work/first.log"
focus "$panel"
keys alt+t
keys i
find_window info '^Information$' || fail "expected the dialog 'Information'"
wait_for 5 frames_are "$work/first.log" "$info_frames" || fail "expected the nine queries, got '$(shown "$work/first.log")'"
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null
pids=${pids/ $sim_pid/}
wait_for 5 title_of_is "$panel_a" "$not_connected" || fail "expected '$not_connected' once the module ended"
sleep 0.6
import -window "$info" "$shots/information-line-lost.png" 2>/dev/null || fail "could not take the picture of Information"
start_sim second
wait_for 5 title_of_is "$panel_a" "$connected" || fail "expected '$connected' once the module came back"
wait_for 5 frames_are "$work/second.log" "$info_frames" \
    || fail "expected the nine queries on the new line, got '$(shown "$work/second.log")'"
focus "$info"
keys Return
wait_for 5 window_gone '^Information$' || fail "expected EXIT to close Information"

# ---- 4. A second panel finds the device busy ---------------------------------------------

step="4 (busy)"
(cd "$work" && exec "$build/tunerhost") >"$work/panel-b.out" 2>"$work/panel-b.err" &
panel_b=$!
pids="$panel_b $pids"
find_window box '^ERROR$' || fail "expected the second panel's box 'ERROR' for the busy device"
focus "$box"
keys Return
wait_for 5 title_of_is "$panel_b" "$not_connected" || fail "expected the second panel to show '$not_connected', got '$(xdotool getwindowname "$(panel_of "$panel_b")" 2>/dev/null)' (windows: $(xdotool search --pid "$panel_b" 2>/dev/null | tr "\n" " "))"
kill "$panel_a"
wait "$panel_a" 2>/dev/null
pids=${pids/$panel_a /}
within_ms 1000 title_of_is "$panel_b" "$connected" \
    || fail "expected the second panel to connect within 1 s of the first one's end, still '$(xdotool getwindowname "$(panel_of "$panel_b")" 2>/dev/null)' after $took ms"
echo "e2e: busy-holder case connected $took ms after the holder ended"
: > "$work/second.log"
focus "$(panel_of "$panel_b")"
keys Tab Return
wait_for 5 frames_are "$work/second.log" $'*0,6\r' || fail "expected Refresh from the second panel to reach the module"

echo "e2e: passed (box open, burst, Information re-asked, busy holder)"
