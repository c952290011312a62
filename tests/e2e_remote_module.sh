#!/usr/bin/env bash
# A module at a remote site, as the README's recipe builds it, all on 127.0.0.1: the simulator
# stands for the module on the far side's serial port, ser2net serves that port over TCP,
# and socat makes it devices/com100 on the operator's side. The real panel connects, a Refresh
# crosses the chain both ways, a dropped connection shows NOT CONNECTED, and when socat is
# started again (as the recipe's systemd unit does) the panel reconnects by itself.
# Usage: e2e_remote_module.sh BUILD_DIR. Exit 0 passed, 1 failed, 77 skipped (no Xvfb or xdotool).
set -uo pipefail

build_arg=${1:?usage: e2e_remote_module.sh BUILD_DIR}
source "$(dirname "$0")/e2e_support.sh"

for tool in ser2net socat python3; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (scripts/bootstrap installs it)"
done

port=$readme_com
link=$TQ5M_HOME/devices/com$port
connected="Corvane TQ5MD  Project Untitled  - connected on com$port"
not_connected="Corvane TQ5MD  Project Untitled  - NOT CONNECTED on com$port"
frames=$work/frames.log

frames_are() { [ "$(cat "$frames" 2>/dev/null)" = "$1" ]; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
title_is() { [ "$(xdotool getwindowname "$panel" 2>/dev/null)" = "$1" ]; }

# ---- The far side: the module on a serial port, served by ser2net ------------------------

step="far side"
cat > "$work/services.txt" <<'EOF'
4097,Zeta Radio
4098,alpha beats
EOF
"$build/tq5md-sim" --log "$frames" --services "$work/services.txt" >"$work/sim.out" 2>"$work/sim.err" &
pids="$pids $!"
wait_for 5 test -s "$work/sim.out" || fail "the simulator did not start"
module=$(head -n 1 "$work/sim.out")

tcp_port=$(free_ports)
# The README's ser2net.yaml and socat line, as written there but for the module's device and
# a port on the loopback.
readme=$(dirname "$0")/../README.md
ser2net_config "$module" "$tcp_port"
grep -q "accepter: tcp,127.0.0.1,$tcp_port" "$work/ser2net.yaml" && grep -q "serialdev,$module,38400n81" "$work/ser2net.yaml" \
    || fail "the README's ser2net.yaml is not as this test knows it:"$'\n'"$(cat "$work/ser2net.yaml")"
start_ser2net "$tcp_port"

# ---- The operator's side: socat makes the remote port com100 -----------------------------

step="operator's side"
start_readme_socat "127.0.0.1:$tcp_port"

printf '[Commport]\nPort=%s\n' "$port" > "$TQ5M_HOME/CV_TQ5M"
start_x_server
(cd "$work" && exec "$build/tunerhost") >"$work/panel.out" 2>"$work/panel.err" &
panel_pid=$!
pids="$panel_pid $pids"

step="connect"
find_window panel '^Corvane TQ5MD' || fail "expected the panel, none appeared"
wait_for 5 title_is "$connected" || fail "expected '$connected', got '$(xdotool getwindowname "$panel")'"

# ---- Refresh, and the answer saved: both directions crossed ------------------------------

step="refresh"
focus "$panel"
keys Tab Return
wait_for 5 frames_are $'*0,6\r' || fail "expected the module to receive '*0,6\\r', got '$(shown "$frames")'"
project=$work/remote.TQ5M
save_project_as "$project"
services=$(grep '^1,6,' "$project" | tr -d '\r')
expected=$'1,6,0,1,4098,alpha beats\n1,6,0,2,4097,Zeta Radio'
[ "$services" = "$expected" ] || fail "expected the services"$'\n'"$expected"$'\n'"in the project, got"$'\n'"$services"

# ---- The connection drops: the far side goes -------------------------------------------

step="drop"
connected="Corvane TQ5MD  Project remote.TQ5M  - connected on com$port"
not_connected="Corvane TQ5MD  Project remote.TQ5M  - NOT CONNECTED on com$port"
dropped=$(now_ms)
kill "$ser2net_pid"
wait_for 5 title_is "$not_connected" || fail "expected '$not_connected' after the drop, got '$(xdotool getwindowname "$panel")'"
echo "e2e: NOT CONNECTED $(($(now_ms) - dropped)) ms after the far side went"
wait "$ser2net_pid" 2>/dev/null
wait_for 5 eval '! kill -0 $socat_pid 2>/dev/null' || fail "expected socat to end with its connection"

# ---- Back: ser2net again, and socat restarted as its unit would -------------------------

step="reconnect"
start_ser2net "$tcp_port"
start_readme_socat "127.0.0.1:$tcp_port"
linked=$(now_ms)
wait_for 5 title_is "$connected" || fail "expected '$connected' once socat was back, got '$(xdotool getwindowname "$panel")'"
echo "e2e: connected again $(($(now_ms) - linked)) ms after socat's link was there"
: > "$frames"
focus "$panel"
keys alt+t
keys i
find_window info '^Information$' || fail "expected the dialog 'Information'"
wait_for 5 frames_are $'*0,1\r*1,1\r*2,1\r*1,4\r*2,4\r*1,8\r*2,8\r*1,15\r*2,15\r' \
    || fail "expected the nine queries over the restored chain, got '$(shown "$frames")'"
focus "$info"
keys Return

echo "e2e: passed (ser2net and socat on 127.0.0.1: connect, Refresh both ways, drop, reconnect)"
