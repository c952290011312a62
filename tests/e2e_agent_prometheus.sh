#!/usr/bin/env bash
# The site agent watched by a real Prometheus, all on 127.0.0.1: three simulators at three
# signal levels behind one agent, one by com port, one by device path and one through ser2net;
# Prometheus scrapes the agent every second. Its query API returns each module's level as its
# simulator plays it; one simulator ended takes its module down and fires a "module down" rule,
# and started again brings the module back and resolves the alert, the agent running throughout.
# Usage: e2e_agent_prometheus.sh BUILD_DIR. Exit 0 passed, 1 failed, 77 skipped (no Xvfb or xdotool).
set -uo pipefail

build_arg=${1:?usage: e2e_agent_prometheus.sh BUILD_DIR}
source "$(dirname "$0")/e2e_support.sh"

for tool in prometheus ser2net curl jq; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (scripts/bootstrap installs it)"
done
agent=$build/agent/tq5md-agent
[ -x "$agent" ] || fail "$agent has not been built"

# ---- Three modules, each playing its own signal level ------------------------------------

step="simulators"
# start_sim NAME LEVEL [--link N]: a simulator whose tuners both report LEVEL; its pseudo-terminal
# in $work/NAME.out, its process id in sim_NAME (with "_" for "-").
start_sim() {
    local name=$1 level=$2
    shift 2
    printf '%s,225648\n' "$level" >"$work/$name.signal"
    "$build/tq5md-sim" --signal "$work/$name.signal" "$@" >"$work/$name.out" 2>>"$work/$name.err" &
    printf -v "sim_${name//-/_}" "%s" "$!"
    pids="$pids $!"
    wait_for 5 test -s "$work/$name.out" || fail "the simulator $name did not start"
}
# com100: past the numbers that lead to a machine's own devices (/dev/ttyS4 for com5) while the
# link is away, so the agent retrying the port never opens one.
start_sim by-port 6 --link 100
start_sim by-device 4
start_sim by-tcp 7
wait_for 5 test -e "$TQ5M_HOME/devices/com100" || fail "the simulator by-port did not link devices/com100"

read -r tcp_port metrics_port prometheus_port share_1 share_2 share_3 <<<"$(free_ports 6)"
ser2net_config "$(head -n 1 "$work/by-tcp.out")" "$tcp_port"
start_ser2net "$tcp_port"

# ---- One agent for the three ---------------------------------------------------------------

step="agent"
cat >"$work/agent.conf" <<EOF
[agent]
metrics = 127.0.0.1:$metrics_port
poll = 1

[module by-port]
port = 100
share = 127.0.0.1:$share_1

[module by-device]
device = $(head -n 1 "$work/by-device.out")
share = 127.0.0.1:$share_2

[module by-tcp]
tcp = 127.0.0.1:$tcp_port
share = 127.0.0.1:$share_3
EOF
"$agent" --config "$work/agent.conf" >"$work/agent.out" 2>"$work/agent.err" &
agent_pid=$!
pids="$pids $agent_pid"
agent_running() { kill -0 "$agent_pid" 2>/dev/null || fail "the agent ended"; }

# ---- Prometheus scraping it every second, with a quick "module down" rule -----------------

step="prometheus"
mkdir -p "$work/prometheus"
cat >"$work/prometheus/rules.yml" <<'EOF'
groups:
  - name: tq5md-test
    rules:
      - alert: TQ5MDModuleDown
        expr: tq5md_module_up == 0
        for: 2s
        labels:
          severity: page
EOF
cat >"$work/prometheus/prometheus.yml" <<EOF
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - $work/prometheus/rules.yml
scrape_configs:
  - job_name: tq5md-agent
    static_configs:
      - targets: ['127.0.0.1:$metrics_port']
EOF
prometheus --config.file="$work/prometheus/prometheus.yml" --storage.tsdb.path="$work/prometheus/data" \
    --web.listen-address="127.0.0.1:$prometheus_port" >"$work/prometheus.out" 2>"$work/prometheus.err" &
pids="$pids $!"

# query EXPRESSION: the answer of Prometheus's query API, one "module tuner value" line a series
# ("-" for a label it lacks); alerts: its alerts API, one "module alertname state" line each.
api=http://127.0.0.1:$prometheus_port/api/v1
query() {
    curl -sf --max-time 2 -G --data-urlencode "query=$1" "$api/query" \
        | jq -r '.data.result[] | "\(.metric.module // "-") \(.metric.tuner // "-") \(.value[1])"'
}
alerts() { curl -sf --max-time 2 "$api/alerts" | jq -r '.data.alerts[] | "\(.labels.module) \(.labels.alertname) \(.state)"'; }
# answers_are EXPRESSION EXPECTED: the query's series, sorted, are EXPECTED.
answers_are() { agent_running; [ "$(query "$1" | sort)" = "$2" ]; }
alerts_are() { agent_running; [ "$(alerts | sort)" = "$1" ]; }

wait_for 15 eval 'query up >/dev/null 2>&1' || fail "Prometheus does not answer on 127.0.0.1:$prometheus_port"

# ---- Each module's level as its simulator plays it -----------------------------------------

step="signal levels"
levels=$'by-device 1 4\nby-device 2 4\nby-port 1 6\nby-port 2 6\nby-tcp 1 7\nby-tcp 2 7'
wait_for 20 answers_are tq5md_tuner_signal_level "$levels" \
    || fail "waited for each module's signal level from Prometheus: expected"$'\n'"$levels"$'\n'"got"$'\n'"$(query tq5md_tuner_signal_level | sort)"
all_up=$'by-device - 1\nby-port - 1\nby-tcp - 1'
answers_are tq5md_module_up "$all_up" || fail "not every module is up: $(query tq5md_module_up | sort)"
alerts_are "" || fail "an alert fires with every module up: $(alerts)"

# ---- One module ended: down, the alert fires; back: up, resolved -----------------------------

step="module down"
kill "$sim_by_port"
wait "$sim_by_port" 2>/dev/null
one_down=$'by-device - 1\nby-port - 0\nby-tcp - 1'
wait_for 10 answers_are tq5md_module_up "$one_down" \
    || fail "waited for tq5md_module_up 0 of by-port alone: got $(query tq5md_module_up | sort)"
wait_for 10 alerts_are "by-port TQ5MDModuleDown firing" \
    || fail "waited for the alert TQ5MDModuleDown firing for by-port: alerts $(alerts)"
grep -q '^by-port: line lost' "$work/agent.err" || fail "the agent did not log by-port's line lost"
# No stale values: the agent drops a lost module's tuner series, and Prometheus with them.
without=$'by-device 1 4\nby-device 2 4\nby-tcp 1 7\nby-tcp 2 7'
wait_for 5 answers_are tq5md_tuner_signal_level "$without" \
    || fail "waited for by-port's levels to go: got $(query tq5md_tuner_signal_level | sort)"

step="module back"
start_sim by-port 5 --link 100
wait_for 15 answers_are tq5md_module_up "$all_up" \
    || fail "waited for tq5md_module_up 1 of by-port again: got $(query tq5md_module_up | sort)"
wait_for 10 alerts_are "" || fail "waited for the alert on by-port to resolve: alerts $(alerts)"
back=$'by-device 1 4\nby-device 2 4\nby-port 1 5\nby-port 2 5\nby-tcp 1 7\nby-tcp 2 7'
wait_for 10 answers_are tq5md_tuner_signal_level "$back" \
    || fail "waited for by-port's new level 5: got $(query tq5md_tuner_signal_level | sort)"
answers_are tq5md_line_reconnects_total $'by-device - 0\nby-port - 1\nby-tcp - 0' \
    || fail "expected one reconnect, of by-port: $(query tq5md_line_reconnects_total | sort)"
[ "$(grep -c ": connected (" "$work/agent.err")" -eq 4 ] || fail "expected four connects in the agent's log"
echo "e2e: the agent under Prometheus passed"
