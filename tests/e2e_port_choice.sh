#!/usr/bin/env bash
# Choosing the port from the list of devices, with the real program on a private X server:
# two simulators linked as com1 and com7, a dangling com9, and a made-up set of USB and
# built-in ports. The operator opens Settings > Serial Port, goes down from the stored port's
# row to com7 and presses Return; then a third simulator links itself as com11 while the dialog
# is open, and the operator picks it; then
# selects com1 and restarts its simulator: the number returns to the stored 11, which OK keeps.
# The stored port, the titles and what the module received are checked from outside.
# Usage: e2e_port_choice.sh BUILD_DIR. Exit 0 passed, 1 failed, 77 skipped (no Xvfb or xdotool).
set -uo pipefail

build_arg=${1:?usage: e2e_port_choice.sh BUILD_DIR}
source "$(dirname "$0")/e2e_support.sh"

# ---- A made-up /dev and /sys, laid out as the kernel and udev lay them out ---------------

tree=$work/tree
export TQ5M_DEVICE_TREE=$tree
mkdir -p "$tree/dev/serial/by-id" "$tree/sys/class/tty"

# usb_port NODE USB MAKER PRODUCT SERIAL BY_ID: a usb-serial adapter on USB port USB.
usb_port() {
    local usb=$tree/sys/devices/pci0000:00/0000:00:14.0/usb1/$2
    local tty=$usb/$2:1.0/$1/tty/$1
    mkdir -p "$tty"
    echo 0403 > "$usb/idVendor"
    echo "$3" > "$usb/manufacturer"
    echo "$4" > "$usb/product"
    echo "$5" > "$usb/serial"
    ln -s "../../../$1" "$tty/device"
    ln -s "../../devices/pci0000:00/0000:00:14.0/usb1/$2/$2:1.0/$1/tty/$1" "$tree/sys/class/tty/$1"
    : > "$tree/dev/$1"
    ln -s "../../$1" "$tree/dev/serial/by-id/$6"
}
usb_port ttyUSB0 1-1 FTDI "FT232R USB UART" A1B2C3 usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0
usb_port ttyUSB1 1-2 "Silicon Labs" "CP2102 USB to UART Bridge Controller" 0001 \
    usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0

frames=$work/frames7.log
printf '[Commport]\nPort=1\n' > "$TQ5M_HOME/CV_TQ5M"
"$build/tq5md-sim" --link 1 >"$work/sim1.out" 2>"$work/sim1.err" &
sim1_pid=$!
pids="$pids $sim1_pid"
"$build/tq5md-sim" --link 7 --log "$frames" >"$work/sim7.out" 2>"$work/sim7.err" &
pids="$pids $!"
ln -s "$work/missing" "$TQ5M_HOME/devices/com9"
wait_for 5 test -L "$TQ5M_HOME/devices/com1" || fail "the simulator did not link itself as com1"
wait_for 5 test -L "$TQ5M_HOME/devices/com7" || fail "the simulator did not link itself as com7"

start_x_server
(cd "$work" && exec "$build/tunerhost") >"$work/panel.out" 2>"$work/panel.err" &
panel_pid=$!
pids="$panel_pid $pids"

# Settings > Serial Port, and the keyboard on its list: the focus starts on OK; Tab goes on to
# Cancel, the number, and the list.
open_setup_list() {
    focus "$panel"
    keys alt+s
    keys s
    find_window setup '^Serial Port Setup$' || fail "expected the dialog 'Serial Port Setup', none appeared"
    focus "$setup"
    keys Tab Tab Tab
}

stored_port_is() { [ "$(cat "$TQ5M_HOME/CV_TQ5M")" = "$(printf '[Commport]\nPort=%s' "$1")" ]; }

step="1 (start)"
find_window panel '^Corvane TQ5MD' || fail "expected the panel, none appeared"
expect_title "$panel" 'Corvane TQ5MD  Project Untitled  - connected on com1'

# ---- Settings > Serial Port: the list's rows are com1, com7, then the two adapters by their
# stable names (each also com33, com34); com9 leads nowhere and is not listed. ---------------

step="2 (choose com7 from the list)"
open_setup_list
keys Down
import -window "$setup" "$build/port-setup.png" 2>/dev/null || fail "could not take the picture $build/port-setup.png"
keys Return
wait_for 5 window_gone '^Serial Port Setup$' || fail "expected the dialog to close on Return, it is still open"
wait_for 5 stored_port_is 7 || fail "expected Port=7 stored, got '$(cat "$TQ5M_HOME/CV_TQ5M")'"
expect_title "$panel" 'Corvane TQ5MD  Project Untitled  - connected on com7'
# The panel talks to the simulator on com7 now: Refresh Services reaches it.
focus "$panel"
keys Tab Return
wait_for 5 test "$(cat "$frames" 2>/dev/null)" = $'*0,6\r' \
    || fail "expected the simulator on com7 to receive '*0,6\\r', got '$(shown "$frames")'"

# ---- A link made while the dialog is open appears in the list ------------------------------

step="3 (link com11 while the dialog is open)"
open_setup_list
picture() { import -window "$setup" rgb:- 2>/dev/null | md5sum; }
before=$(picture)
"$build/tq5md-sim" --link 11 >"$work/sim11.out" 2>"$work/sim11.err" &
pids="$pids $!"
picture_changed() { [ "$(picture)" != "$before" ]; }
wait_for 5 picture_changed || fail "expected the list to change when com11 was linked, it did not"
# com7 stays selected; the row below it is the new com11.
keys Down Return
wait_for 5 window_gone '^Serial Port Setup$' || fail "expected the dialog to close on Return, it is still open"
wait_for 5 stored_port_is 11 || fail "expected Port=11 stored, got '$(cat "$TQ5M_HOME/CV_TQ5M")'"
expect_title "$panel" 'Corvane TQ5MD  Project Untitled  - connected on com11'

# ---- The simulator on com1 restarts while its row is selected: the selection goes, the
# number returns to the stored port (11), and OK keeps that port. -------------------------

step="4 (restart the selected simulator)"
open_setup_list
keys Home # com11 is selected; Home goes to com1
before=$(picture)
kill "$sim1_pid"
wait "$sim1_pid" 2>/dev/null
pids=${pids/$sim1_pid/}
wait_for 5 eval '! test -L "$TQ5M_HOME/devices/com1"' || fail "the simulator on com1 left its link behind"
wait_for 5 picture_changed || fail "expected the list to change when com1 went, it did not"
gone=$(picture)
"$build/tq5md-sim" --link 1 >"$work/sim1b.out" 2>"$work/sim1b.err" &
pids="$pids $!"
wait_for 5 test -L "$TQ5M_HOME/devices/com1" || fail "the new simulator did not link itself as com1"
back() { [ "$(picture)" != "$gone" ]; }
wait_for 5 back || fail "expected the list to show com1 again, it did not"
keys Return
wait_for 5 window_gone '^Serial Port Setup$' || fail "expected the dialog to close on Return, it is still open"
wait_for 5 stored_port_is 11 || fail "expected the stored Port=11 kept, got '$(cat "$TQ5M_HOME/CV_TQ5M")'"
expect_title "$panel" 'Corvane TQ5MD  Project Untitled  - connected on com11'

step="5 (quit)"
focus "$panel"
keys alt+p e
wait_for 10 eval '! kill -0 $panel_pid 2>/dev/null' || fail "expected the program to end on Project > Exit, it still runs"
wait "$panel_pid"
status=$?
pids=${pids/$panel_pid/}
[ "$status" -eq 0 ] || fail "expected the program to exit with 0, got $status"

echo "e2e: passed (port chosen from the list, a link made while open, a selected simulator restarted; picture in $build/port-setup.png)"
