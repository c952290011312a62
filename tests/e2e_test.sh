#!/usr/bin/env bash
# An operator's session with the real program against the real module simulator, on a private
# X server, driven only by keys: refresh the services, pick one, save the project, upload it,
# look at the Information dialog, quit. What the module received, the project file on disk and
# the window titles are checked from outside.
# Usage: e2e_test.sh BUILD_DIR. Exit 0 passed, 1 failed, 77 skipped (no Xvfb or xdotool).
set -uo pipefail

build_arg=${1:?usage: e2e_test.sh BUILD_DIR}
source "$(dirname "$0")/e2e_support.sh"
frames=$work/frames.log
project=$work/session.TQ5M

frames_are() { [ "$(cat "$frames" 2>/dev/null)" = "$1" ]; }

expect_frames() {
    wait_for 5 frames_are "$1" || fail "expected the module to have received '${1//$'\r'/\\r}', got '$(shown "$frames")'"
}

# ---- The module, the X server and the panel --------------------------------------------

# The module's services, deliberately unsorted and in mixed case.
cat > "$work/services.txt" <<'EOF'
# SID,label
4097,Zeta Radio
4098,alpha beats
4099,Mid FM
4100,BRAVO NEWS
4101,coast classics
EOF
# As the panel lists them: case-insensitive alphabetical order.
expected_services=$'1,6,0,1,4098,alpha beats\n1,6,0,2,4100,BRAVO NEWS\n1,6,0,3,4101,coast classics\n1,6,0,4,4099,Mid FM\n1,6,0,5,4097,Zeta Radio'
chosen_sid=4101 # the third entry

printf '[Commport]\nPort=1\n' > "$TQ5M_HOME/CV_TQ5M"
"$build/tq5md-sim" --link 1 --log "$frames" --services "$work/services.txt" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
pids="$pids $sim_pid"
wait_for 5 test -L "$TQ5M_HOME/devices/com1" || fail "the simulator did not link itself as com1"

start_x_server
(cd "$work" && exec "$build/tunerhost") >"$work/panel.out" 2>"$work/panel.err" &
panel_pid=$!
pids="$panel_pid $pids"

step="1 (start)"
untitled='Corvane TQ5MD  Project Untitled  - connected on com1'
find_window panel '^Corvane TQ5MD' || fail "expected a window titled '$untitled', none appeared"
expect_title "$panel" "$untitled"

# ---- Refresh Services: from the first list, Tab reaches the button, Return presses it ----

step="2 (Refresh Services)"
focus "$panel"
keys Tab Return
expect_frames $'*0,6\r'

# ---- A service for Tuner 1: back to the list, Home then Down twice ------------------------

step="3 (choose a service)"
keys shift+Tab
keys Home Down Down

# ---- Save As: the Project menu, its "Save As" item, a path typed into the file dialog ------

step="4 (Save As)"
focus "$panel"
keys alt+p
keys a
find_window files '^Save As$' || fail "expected the file dialog 'Save As', none appeared"
focus "$files"
xdotool type --delay 20 "$project"
sleep 0.3
keys Return
wait_for 5 window_gone '^Save As$' || fail "expected the file dialog to close after Return, it is still open"
wait_for 5 test -s "$project" || fail "expected the project file $project, got none"
[ "$(grep -c $'\r$' "$project")" = "$(wc -l < "$project")" ] || fail "expected every line of the project file to end in CR LF"
services=$(grep '^1,6,' "$project" | tr -d '\r')
[ "$services" = "$expected_services" ] \
    || fail "expected the service lines"$'\n'"$expected_services"$'\n'"got"$'\n'"$services"
setting2=$(grep '^1,25,0,2,' "$project" | tr -d '\r')
[ "$setting2" = "1,25,0,2,$chosen_sid,0,0,0" ] \
    || fail "expected Tuner 1's setting-2 line '1,25,0,2,$chosen_sid,0,0,0', got '$setting2'"
expect_title "$panel" 'Corvane TQ5MD  Project session.TQ5M  - connected on com1'
expect_frames $'*0,6\r'

# ---- Upload: the Tuner menu's Upload item, confirmed with Return (Yes) --------------------

step="5 (Upload)"
focus "$panel"
keys alt+t
keys u
find_window question '^Upload Project to Tuner$' || fail "expected the question 'Upload Project to Tuner', none appeared"
focus "$question"
keys Return
wait_for 5 window_gone '^Upload Project to Tuner$' || fail "expected the question to close after Return, it is still open"
upload="*1,25,1,0,0,0"$'\r'"*1,25,2,$chosen_sid,0,0"$'\r'"*1,25,3,0,0,0"$'\r'"*1,25,4,1,5,0"$'\r'"*1,25,6,0,0,0"$'\r'
upload+=$'*2,25,1,0,0,0\r*2,25,2,0,0,0\r*2,25,4,1,5,0\r*2,25,3,0,0,0\r*2,25,6,0,0,0\r'
expect_frames $'*0,6\r'"$upload"

# ---- Information: the Tuner menu's Information item, a picture of it, EXIT ----------------

step="6 (Information)"
focus "$panel"
keys alt+t
keys i
find_window info '^Information$' || fail "expected the dialog 'Information', none appeared"
info_frames=$'*0,1\r*1,1\r*2,1\r*1,4\r*2,4\r*1,8\r*2,8\r*1,15\r*2,15\r'
expect_frames $'*0,6\r'"$upload$info_frames"
# Two refreshes of the dialog, so the replies show before the picture.
sleep 1.2
import -window root "$build/info.png" 2>/dev/null || fail "could not take the picture $build/info.png"
focus "$info"
keys Return
wait_for 5 window_gone '^Information$' || fail "expected the dialog to close on Return (EXIT), it is still open"

# ---- Quit: Project > Exit -------------------------------------------------------------

step="7 (quit)"
focus "$panel"
keys alt+p e
wait_for 10 eval '! kill -0 $panel_pid 2>/dev/null' || fail "expected the program to end on Project > Exit, it still runs"
wait "$panel_pid"
status=$?
pids=${pids/$panel_pid/}
[ "$status" -eq 0 ] || fail "expected the program to exit with 0, got $status"
expect_frames $'*0,6\r'"$upload$info_frames"
kill -0 "$sim_pid" 2>/dev/null || fail "expected the simulator to be running still, it ended"

echo "e2e: passed (frames, project file, titles; picture in $build/info.png)"
