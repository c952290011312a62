#!/usr/bin/env bash
# The Signal Monitor in the real program against the real module simulator, on a private X
# server, driven by keys: Tuner > Signal Monitor opens it, it asks both tuners for their signal
# once an interval (1 s, then 0.5 s chosen from the keyboard) and for their service every ten
# intervals of 1 s (every 10 s), Pause stops the asking and so does closing it with Escape.
# What the module received is read from the simulator's log.
# Usage: e2e_signal_monitor.sh BUILD_DIR. Exit 0 passed, 1 failed, 77 skipped (no Xvfb or xdotool).
set -uo pipefail

build_arg=${1:?usage: e2e_signal_monitor.sh BUILD_DIR}
source "$(dirname "$0")/e2e_support.sh"
deadline=$((SECONDS + 130)) # two 20 s measurements and two 5 s silences on top of the usual
frames=$work/frames.log

count() { grep -o "$1"$'\r' "$frames" 2>/dev/null | wc -l; }

# between FRAME: how many "*1,15" frames lie between each two FRAMEs, one number a line.
between() {
    tr '\r' '\n' < "$frames" | awk -v f="$1" '$0 == f { if (seen) print n; seen = 1; n = 0 } $0 == "*1,15" { n++ }'
}

# expect_rate SECONDS LOW HIGH: the "*1,15" and "*2,15" frames over SECONDS lie within LOW..HIGH.
expect_rate() {
    local one0 two0 one1 two1
    one0=$(count '\*1,15'); two0=$(count '\*2,15')
    sleep "$1"
    one1=$(count '\*1,15'); two1=$(count '\*2,15')
    local ones=$((one1 - one0)) twos=$((two1 - two0))
    { [ "$ones" -ge "$2" ] && [ "$ones" -le "$3" ]; } || fail "expected $2..$3 frames *1,15 in $1 s, got $ones"
    { [ "$twos" -ge "$2" ] && [ "$twos" -le "$3" ]; } || fail "expected $2..$3 frames *2,15 in $1 s, got $twos"
    echo "e2e: $ones *1,15 and $twos *2,15 in $1 s"
}

grew() { [ "$(wc -c < "$frames")" -gt "$1" ]; }

# expect_silence SECONDS: the module receives nothing for that long.
expect_silence() {
    local before after
    before=$(wc -c < "$frames")
    sleep "$1"
    after=$(wc -c < "$frames")
    [ "$before" = "$after" ] || fail "expected no frame for $1 s, got '$(tail -c $((after - before)) "$frames" | sed -e 's/\r/\\r/g')'"
}

printf '[Commport]\nPort=1\n' > "$TQ5M_HOME/CV_TQ5M"
"$build/tq5md-sim" --link 1 --log "$frames" --signal-walk >"$work/sim.out" 2>"$work/sim.err" &
pids="$pids $!"
wait_for 5 test -L "$TQ5M_HOME/devices/com1" || fail "the simulator did not link itself as com1"

start_x_server
(cd "$work" && exec "$build/tunerhost") >"$work/panel.out" 2>"$work/panel.err" &
panel_pid=$!
pids="$panel_pid $pids"
find_window panel '^Corvane TQ5MD' || fail "the panel did not appear"
[ ! -s "$frames" ] || fail "expected nothing sent before the monitor opens, got '$(shown "$frames")'"

step="1 (open at 1 s)"
focus "$panel"
keys alt+t
keys s
find_window monitor '^Signal Monitor$' || fail "expected the window 'Signal Monitor', none appeared"
wait_for 5 test -s "$frames" || fail "the monitor asked nothing"
wait_for 2 eval '[ "$(wc -c < "$frames")" -ge 32 ]'
[ "$(head -c 32 "$frames")" = $'*1,15\r*2,15\r*1,4\r*2,4\r*1,8\r*2,8\r' ] \
    || fail "expected it to start with both tuners' signal, service and radio text, got '$(shown "$frames")'"
sleep 1
expect_rate 20 18 22
# Every tenth interval of 1 s also asks for both services: every 10 s.
gaps=$(between '*1,4' | sort -u | tr '\n' ' ')
[ "$gaps" = "10 " ] || fail "expected ten signal frames between service frames at 1 s, got: $gaps"
[ "$(count '\*1,4')" = "$(count '\*2,4')" ] || fail "expected as many *2,4 frames as *1,4"
for radio in '\*1,8' '\*2,8'; do
    [ "$(count "$radio")" = "$(count '\*1,4')" ] || fail "expected the radio text asked with each service ($radio)"
done

step="2 (0.5 s from the keyboard)"
focus "$monitor"
keys Home # the interval list has the focus first; its first entry is 0.5 s
services=$(count '\*1,4')
sleep 1
expect_rate 20 36 44
[ $(( $(count '\*1,4') - services )) -ge 2 ] || fail "expected the services asked for at least twice in 21 s"

step="3 (Pause)"
focus "$monitor"
keys alt+p
expect_silence 5
size=$(wc -c < "$frames")
keys alt+r # Resume
wait_for 3 grew "$size" || fail "expected the asking to resume"

step="4 (close)"
focus "$monitor"
keys Escape
wait_for 5 window_gone '^Signal Monitor$' || fail "expected Escape to close the monitor"
expect_silence 5
kill -0 "$panel_pid" 2>/dev/null || fail "expected the panel to run on"
echo "e2e: passed (rates at 1 s and 0.5 s, services every 10 s, silence when paused and closed)"
