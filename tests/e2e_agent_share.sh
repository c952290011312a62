#!/usr/bin/env bash
# The panel on a module that tq5md-agent keeps: the simulator is the module on com101 (above
# 96, so no device of the machine's own stands behind it), the agent owns that line and polls it every second, and the README's socat line makes the agent's
# share devices/com100 for the real panel. The panel lists the services (Refresh Services) and
# fetches the module's project ("Upload from TQ5MD", the Tuner menu's Download Project) while
# the agent keeps polling; the project it saves is the one tq5mdctl backs up through the same
# share, and the module received only whole frames, the panel's among the agent's polls.
# Usage: e2e_agent_share.sh BUILD_DIR. Exit 0 passed, 1 failed, 77 skipped (no Xvfb or xdotool).
set -uo pipefail

build_arg=${1:?usage: e2e_agent_share.sh BUILD_DIR}
source "$(dirname "$0")/e2e_support.sh"
for tool in socat python3; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (scripts/bootstrap installs it)"
done
for program in agent/tq5md-agent tq5mdctl; do
    [ -x "$build/$program" ] || fail "$build/$program has not been built"
done

frames=$work/frames.log
connected="Corvane TQ5MD  Project Untitled  - connected on com$readme_com"
title_is() { [ "$(xdotool getwindowname "$panel" 2>/dev/null)" = "$1" ]; }
read -r metrics_port share_port <<<"$(free_ports 2)"
# metrics_have TEXT: the agent's metrics hold that line.
metrics_have() {
    python3 -c 'import sys, urllib.request
sys.exit(sys.argv[2] + "\n" not in urllib.request.urlopen(sys.argv[1], timeout=2).read().decode())' \
        "http://127.0.0.1:$metrics_port/metrics" "$1" 2>/dev/null
}
polls() { grep -o $'\\*1,15\r' "$frames" 2>/dev/null | wc -l; }

# ---- The module and the agent that keeps it ------------------------------------------------

step="agent"
cat > "$work/services.txt" <<'EOF'
4097,Zeta Radio
4098,alpha beats
4099,Mid FM
EOF
"$build/tq5md-sim" --link 101 --log "$frames" --services "$work/services.txt" >"$work/sim.out" 2>"$work/sim.err" &
pids="$pids $!"
wait_for 5 test -L "$TQ5M_HOME/devices/com101" || fail "the simulator did not link itself as com101"
cat > "$work/agent.conf" <<EOF
[agent]
metrics = 127.0.0.1:$metrics_port
poll = 1

[module site-a]
port = 101
share = 127.0.0.1:$share_port
EOF
"$build/agent/tq5md-agent" --config "$work/agent.conf" >"$work/agent.out" 2>"$work/agent.err" &
pids="$pids $!"
wait_for 10 metrics_have 'tq5md_module_up{module="site-a"} 1' || fail "the agent did not report site-a up"

# ---- The panel on the share through socat --------------------------------------------------

step="panel"
start_readme_socat "127.0.0.1:$share_port"
printf '[Commport]\nPort=%s\n' "$readme_com" > "$TQ5M_HOME/CV_TQ5M"
start_x_server
(cd "$work" && exec "$build/tunerhost") >"$work/panel.out" 2>"$work/panel.err" &
pids="$! $pids"
find_window panel '^Corvane TQ5MD' || fail "expected the panel, none appeared"
wait_for 5 title_is "$connected" || fail "expected '$connected', got '$(xdotool getwindowname "$panel")'"
metrics_have 'tq5md_share_clients{module="site-a"} 1' || fail "expected the panel as the share's one client"

step="Refresh Services"
focus "$panel"
keys Tab Return
wait_for 5 grep -q $'\\*0,6\r' "$frames" || fail "expected the module to receive '*0,6\\r', got '$(shown "$frames")'"
project=$work/site-a.TQ5M
save_project_as "$project"
services=$(grep '^1,6,' "$project" | tr -d '\r')
expected=$'1,6,0,1,4098,alpha beats\n1,6,0,2,4099,Mid FM\n1,6,0,3,4097,Zeta Radio'
[ "$services" = "$expected" ] || fail "expected the services"$'\n'"$expected"$'\n'"in the project, got"$'\n'"$services"

step="Upload from TQ5MD"
polls_before=$(polls)
focus "$panel"
keys alt+t
keys d
wait_for 5 grep -q $'\\*0,25\r' "$frames" || fail "expected the module to receive '*0,25\\r', got '$(shown "$frames")'"
"$build/tq5mdctl" --tcp "127.0.0.1:$share_port" backup "$work/ctl.TQ5M" >"$work/ctl.out" 2>"$work/ctl.err" \
    || fail "tq5mdctl backup through the share failed: $(cat "$work/ctl.err")"
# Project, Save: the file is what the panel holds once the module's answer is all in.
saved_as_backup() {
    rm -f "$project"
    focus "$panel"
    keys alt+p
    keys s
    wait_for 5 test -s "$project" && cmp -s "$project" "$work/ctl.TQ5M"
}
wait_for 15 saved_as_backup \
    || fail "the panel's project differs from tq5mdctl's backup:"$'\n'"$(diff <(tr -d '\r' <"$project") <(tr -d '\r' <"$work/ctl.TQ5M"))"
grep -q '^1,25,0,' "$project" || fail "expected the module's settings in the project: $(cat "$project")"

# ---- The agent kept polling, and the module took only whole frames -------------------------

step="polling"
wait_for 5 eval '[ "$(polls)" -ge $((polls_before + 2)) ]' || fail "the agent stopped polling: $(polls) polls"
metrics_have 'tq5md_module_up{module="site-a"} 1' || fail "the agent no longer reports site-a up"
python3 - "$frames" <<'PY' || fail "the module received more than whole frames: '$(shown "$frames")'"
import re, sys
data = open(sys.argv[1], "rb").read()
# The agent's queries and polls, the panel's Refresh, Upload from TQ5MD and its connect-time
# queries, tq5mdctl's backup: each "*T,C" then CR, nothing between.
frames = re.findall(rb"\*([0-9]+,[0-9]+(?:,[0-9]+)*)\r", data)
assert b"".join(b"*" + f + b"\r" for f in frames) == data, data
known = {b"0,1", b"1,1", b"2,1", b"1,4", b"2,4", b"1,8", b"2,8", b"1,15", b"2,15", b"0,6", b"0,25"}
assert set(frames) <= known, set(frames) - known
PY

echo "e2e: passed (the panel through socat on the agent's share: services, project fetched, polls on; $(polls) polls)"
