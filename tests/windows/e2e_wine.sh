#!/usr/bin/env bash
# The Windows build's panel under Wine, on a private X server with a window manager, against
# the Linux module simulator, whose pseudo-terminal Wine maps as COM1: the title, Refresh
# Services and the list it fills, a project saved through Windows' own Save As dialog compared
# byte for byte with the one the Linux build saves for the same replies, Tuner > Information
# and its frames, a port pulled out and plugged in again (and Refresh Services answered on it),
# and the error box of a port that cannot be opened. Windows' controls are read from outside by
# inspect_window.exe. Pictures of the windows go to WIN_BUILD/screenshots.
# Usage: e2e_wine.sh WIN_BUILD LINUX_BUILD. Exit 0 passed, 1 failed, 77 skipped (no Wine,
# Xvfb, openbox or xdotool).
set -uo pipefail

win_build=$(cd "${1:?usage: e2e_wine.sh WIN_BUILD LINUX_BUILD}" && pwd) || exit 1
build_arg=${2:?usage: e2e_wine.sh WIN_BUILD LINUX_BUILD}
for tool in wine wineserver openbox import; do
    command -v "$tool" >/dev/null 2>&1 || { echo "e2e: skipped, $tool is not installed"; exit 77; }
done
source "$(dirname "$0")/../e2e_support.sh"
for program in tunerhost.exe inspect_window.exe announce_port.exe; do
    [ -f "$win_build/$program" ] || { echo "e2e: $win_build/$program has not been built" >&2; exit 1; }
done

frames=$work/frames.log
shots=$win_build/screenshots
mkdir -p "$shots"

# ---- Wine: one prefix kept in the build folder, one server for the whole session ----------

source "$(dirname "$0")/../../scripts/wine_ports"
trap 'wine_stop; cleanup' EXIT
step="Wine prefix"
wine_prefix "$win_build" || fail "could not make the Wine prefix $WINEPREFIX"
# COM1 is the simulator's link, COM9 a link nobody makes.
wine_map_ports "COM1=$TQ5M_HOME/devices/com1" "COM9=$TQ5M_HOME/devices/com9" \
    || fail "could not map the COM ports in Wine's registry"
win_home=$(windows_path "$TQ5M_HOME")
win_work=$(windows_path "$work")
# Everything from here is bounded again: a first run spent its time making the prefix.
deadline=$((SECONDS + 150))

inspect() { wine "$win_build/inspect_window.exe" "$@" 2>>"$work/inspect.err" | tr -d '\r'; }

# ---- The module, the X server with its window manager ---------------------------------

# The module's services, deliberately unsorted and in mixed case; the list shows them sorted
# without regard to case.
cat >"$work/services.txt" <<'SERVICES'
# SID,label
4097,Zeta Radio
4098,alpha beats
4099,Mid FM
4100,BRAVO NEWS
4101,coast classics
SERVICES
expected_list=$'alpha beats\nBRAVO NEWS\ncoast classics\nMid FM\nZeta Radio'

frames_are() { [ "$(cat "$frames" 2>/dev/null)" = "$1" ]; }
expect_frames() {
    wait_for 10 frames_are "$1" || fail "expected the module to have received '${1//$'\r'/\\r}', got '$(shown "$frames")'"
}

start_simulator() {
    rm -f "$frames" "$TQ5M_HOME/devices/com1"
    "$build/tq5md-sim" --link 1 --log "$frames" --services "$work/services.txt" >"$work/sim.out" 2>>"$work/sim.err" &
    sim_pid=$!
    pids="$pids $sim_pid"
    wait_for 5 test -L "$TQ5M_HOME/devices/com1" || fail "the simulator did not link itself as com1"
}

stop() {
    kill "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    pids=${pids/$1/}
}

start_x_server
openbox >/dev/null 2>"$work/openbox.err" &
pids="$pids $!"
sleep 0.5

# ---- One operator session, the same keys for either build ------------------------------
# Refresh Services (Tab from the first list reaches the button, Return presses it), the third
# service for Tuner 1, then Project > Save As with PATH typed into the file dialog.

untitled='Corvane TQ5MD  Project Untitled  - connected on com1'

# session NAME PATH: the panel is running; leaves it running with the project saved.
session() {
    step="$1: start"
    find_window panel '^Corvane TQ5MD' || fail "expected a window titled '$untitled', none appeared"
    expect_title "$panel" "$untitled"
    step="$1: Refresh Services"
    focus "$panel"
    keys Tab Return
    expect_frames $'*0,6\r'
    step="$1: choose a service"
    keys shift+Tab
    keys Home Down Down
    step="$1: Save As"
    focus "$panel"
    keys alt+p
    keys a
    find_window files '^Save As$' || fail "expected the file dialog 'Save As', none appeared"
    focus "$files"
    xdotool type --delay 20 "$2"
    sleep 0.3
    keys Return
    wait_for 10 window_gone '^Save As$' || fail "expected the file dialog to close after Return, it is still open"
}

# The Linux build first: the project it saves is the reference.
printf '[Commport]\nPort=1\n' >"$TQ5M_HOME/CV_TQ5M"
start_simulator
(cd "$work" && exec "$build/tunerhost") >"$work/linux-panel.out" 2>"$work/linux-panel.err" &
linux_pid=$!
pids="$linux_pid $pids"
session "Linux" "$work/linux.TQ5M"
wait_for 5 test -s "$work/linux.TQ5M" || fail "the Linux build saved no project"
stop "$linux_pid"
stop "$sim_pid"
wait_for 5 window_gone '^Corvane TQ5MD' || fail "the Linux panel did not go away"

# ---- The Windows build -------------------------------------------------------------------

start_simulator
step="Windows: start-up"
(cd "$work" && TQ5M_HOME="$win_home" exec wine "$win_build/tunerhost.exe") >"$work/panel.out" 2>"$work/panel.err" &
panel_pid=$!
pids="$panel_pid $pids"
session "Windows" "$win_work\\windows.TQ5M"

step="Windows: the services"
listed=$(inspect list "Corvane TQ5MD  Project windows.TQ5M  - connected on com1" 1000)
[ "$listed" = "$expected_list" ] || fail "expected Tuner 1's list"$'\n'"$expected_list"$'\n'"got"$'\n'"$listed"
import -frame -window "$panel" "$shots/windows-panel.png" 2>/dev/null || fail "could not take the panel's picture"

step="Windows: the project file"
wait_for 5 test -s "$work/windows.TQ5M" || fail "expected the project file $work/windows.TQ5M, got none"
cmp "$work/linux.TQ5M" "$work/windows.TQ5M" >"$work/cmp.out" 2>&1 \
    || fail "expected the same project bytes as the Linux build's: $(cat "$work/cmp.out")"
expect_title "$panel" 'Corvane TQ5MD  Project windows.TQ5M  - connected on com1'

step="Windows: Information"
focus "$panel"
keys alt+t
keys i
find_window info '^Information$' || fail "expected the dialog 'Information', none appeared"
expect_frames $'*0,6\r*0,1\r*1,1\r*2,1\r*1,4\r*2,4\r*1,8\r*2,8\r*1,15\r*2,15\r'
# Two refreshes of the dialog, so the replies show in the picture.
sleep 1.2
import -frame -window "$info" "$shots/windows-information.png" 2>/dev/null || fail "could not take the Information picture"
focus "$info"
keys Return
wait_for 5 window_gone '^Information$' || fail "expected the dialog to close on Return (EXIT), it is still open"

step="Windows: Serial Port Setup"
focus "$panel"
keys alt+s
keys s
find_window setup '^Serial Port Setup$' || fail "expected the dialog 'Serial Port Setup', none appeared"
number=$(inspect text "Serial Port Setup" 1026)
[ "$number" = "1" ] || fail "expected the port number 1 in the setup dialog, got '$number'"
devices=$(inspect list "Serial Port Setup" 1028)
[[ "$devices" == com1$'\t'* ]] || fail "expected COM1 in the device list, got '$devices'"
import -frame -window "$setup" "$shots/windows-port-setup.png" 2>/dev/null || fail "could not take the setup picture"
focus "$setup"
keys Escape
wait_for 5 window_gone '^Serial Port Setup$' || fail "expected the setup dialog to close on Escape"

step="Windows: About"
focus "$panel"
keys alt+h
keys a
find_window about '^About TQ5M$' || fail "expected the About box, none appeared"
import -frame -window "$about" "$shots/windows-about.png" 2>/dev/null || fail "could not take the About picture"
focus "$about"
keys Return
wait_for 5 window_gone '^About TQ5M$' || fail "expected the About box to close on Return"

step="Windows: Signal Monitor"
focus "$panel"
keys alt+t
keys s
find_window monitor '^Signal Monitor$' || fail "expected the window 'Signal Monitor', none appeared"
# Tuner 1's frequency, from the simulator's signal reply, in the monitor's own static.
wait_for 5 eval '[ -n "$(inspect text "Signal Monitor" 1132)" ]' || fail "expected Tuner 1's frequency in the monitor"
# Under Tuner 1's label its radio text, asked with its service.
radio_text="Now playing: Nocturne in E flat, Op. 9 No. 2"
wait_for 5 eval '[ "$(inspect text "Signal Monitor" 1146)" = "$radio_text" ]' \
    || fail "expected Tuner 1's radio text '$radio_text' in the monitor, got '$(inspect text "Signal Monitor" 1146)'"
sleep 1.2 # a second interval, so the plots have drawn their first points
import -frame -window "$monitor" "$shots/windows-signal-monitor.png" 2>/dev/null \
    || fail "could not take the Signal Monitor picture"
# Modeless: Escape reaches it through the program's message loop, and the panel stays.
focus "$monitor"
keys Escape
wait_for 5 window_gone '^Signal Monitor$' || fail "expected Escape to close the Signal Monitor"

# ---- The port pulled out and plugged in again -----------------------------------------------
# Windows tells of it (WM_DEVICECHANGE); Wine does not, and reads a hung-up terminal as silence,
# so announce_port.exe tells of it as Windows would.

step="Windows: the port pulled out"
stop "$sim_pid"
rm -f "$TQ5M_HOME/devices/com1"
wine "$win_build/announce_port.exe" removal COM1 2>>"$work/inspect.err" || fail "could not announce the removal of COM1"
lost='Corvane TQ5MD  Project windows.TQ5M  - NOT CONNECTED on com1'
wait_for 5 eval '[ "$(xdotool getwindowname "$panel" 2>/dev/null)" = "$lost" ]' \
    || fail "expected the title '$lost', got '$(xdotool getwindowname "$panel" 2>/dev/null)'"
window_gone '^ERROR$' || fail "expected no box for a port pulled out, the box 'ERROR' is shown"
told=$(grep -c 'went away' "$work/panel.err")
[ "$told" = 1 ] || fail "expected one line on standard error for the port pulled out, got $told: $(cat "$work/panel.err")"

step="Windows: the port plugged in again"
start_simulator
wine "$win_build/announce_port.exe" arrival COM1 2>>"$work/inspect.err" || fail "could not announce the arrival of COM1"
back='Corvane TQ5MD  Project windows.TQ5M  - connected on com1'
wait_for 5 eval '[ "$(xdotool getwindowname "$panel" 2>/dev/null)" = "$back" ]' \
    || fail "expected the title '$back' once the port came back, got '$(xdotool getwindowname "$panel" 2>/dev/null)'"
sleep 0.5
frames_are '' || fail "expected the panel to send nothing of its own on reconnecting, the module received '$(shown "$frames")'"

step="Windows: Refresh Services on the port plugged in again"
# The line opened again carries frames both ways: the request reaches the module, its answer
# fills the list again.
inspect press "$back" 1005 || fail "could not press Refresh Services"
expect_frames $'*0,6\r'
wait_for 5 eval '[ "$(inspect list "$back" 1000)" = "$expected_list" ]' \
    || fail "expected Tuner 1's list again after the port came back"$'\n'"$expected_list"$'\n'"got"$'\n'"$(inspect list "$back" 1000)"

step="Windows: quit"
focus "$panel"
keys alt+p e
wait_for 10 eval '! kill -0 $panel_pid 2>/dev/null' || fail "expected the program to end on Project > Exit, it still runs"
wait "$panel_pid"
status=$?
pids=${pids/$panel_pid/}
[ "$status" -eq 0 ] || fail "expected the program to exit with 0, got $status"

# ---- A port that cannot be opened: COM9 leads to a link nobody made -------------------------

step="Windows: a port that cannot be opened"
printf '[Commport]\nPort=9\n' >"$TQ5M_HOME/CV_TQ5M"
(cd "$work" && TQ5M_HOME="$win_home" exec wine "$win_build/tunerhost.exe") >"$work/panel2.out" 2>"$work/panel2.err" &
panel_pid=$!
pids="$panel_pid $pids"
find_window box '^ERROR$' || fail "expected the box 'ERROR', none appeared"
words=$(inspect statics ERROR)
# The box's texts in order: its icon's (empty), then its words, whose first line is the first paragraph.
first=$(printf '%s\n' "$words" | grep -m 1 .)
[ "$first" = "ERROR :: Unable to open serial port - com9" ] \
    || fail "expected the box's first paragraph 'ERROR :: Unable to open serial port - com9', got '$words'"
# The second paragraph, Windows' reason in its own words: Wine refuses a port whose mapped path
# is missing with ERROR_INVALID_FUNCTION (Windows itself says "not found" for a port it lacks).
reason=$(printf '%s\n' "$words" | grep . | sed -n 2p)
[ "$reason" = "com9: Invalid function." ] || fail "expected the reason 'com9: Invalid function.', got '$words'"
focus "$box"
keys Return
find_window panel '^Corvane TQ5MD' || fail "expected the panel after the error box"
expect_title "$panel" 'Corvane TQ5MD  Project Untitled  - NOT CONNECTED on com9'
focus "$panel"
keys alt+p e
wait_for 10 eval '! kill -0 $panel_pid 2>/dev/null' || fail "expected the program to end on Project > Exit, it still runs"
pids=${pids/$panel_pid/}

echo "e2e (Wine): passed (title, services, project bytes, Information frames, a port pulled out and back, error box; pictures in $shots)"
