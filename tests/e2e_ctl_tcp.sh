#!/usr/bin/env bash
# tq5mdctl over a raw TCP line: the simulator stands for the module on a serial port, ser2net
# serves that port on 127.0.0.1 as the README's remote recipe does, and the tool reads the
# module's services and versions through --tcp, in the panel's order and as valid JSON.
set -uo pipefail
build_arg=${1:?usage: e2e_ctl_tcp.sh BUILD_DIR}
source "$(dirname "$0")/e2e_support.sh"
command -v ser2net >/dev/null 2>&1 || { echo "e2e: skipped, ser2net is not installed"; exit 77; }
ctl=$build/tq5mdctl
[ -x "$ctl" ] || fail "$ctl has not been built"

step="far side"
frames=$work/frames.log
printf '%s\n' '4097,Zeta Radio' '4098,alpha beats' $'4099,\xc3\x96sterreich 1' '4100,=cmd|calc' > "$work/services.txt"
"$build/tq5md-sim" --log "$frames" --services "$work/services.txt" >"$work/sim.out" 2>"$work/sim.err" &
pids="$pids $!"
wait_for 5 test -s "$work/sim.out" || fail "the simulator did not start"
module=$(head -n 1 "$work/sim.out")
tcp_port=$(free_port)
readme=$(dirname "$0")/../README.md
sed -n '/^%YAML 1.1$/,/^```$/p' "$readme" | sed '$d' \
    | sed -e "s|accepter: tcp,3333|accepter: tcp,127.0.0.1,$tcp_port|" -e "s|/dev/ttyUSB0|$module|" >"$work/ser2net.yaml"
ser2net -n -u -c "$work/ser2net.yaml" -P "$work/ser2net.pid" >"$work/ser2net.out" 2>"$work/ser2net.err" &
pids="$pids $!"
wait_for 5 eval 'python3 -c "import socket; socket.create_connection((\"127.0.0.1\", $tcp_port)).close()" 2>/dev/null' \
    || fail "ser2net does not listen on 127.0.0.1:$tcp_port"
sleep 0.2 # the probe's connection counts as a user: let ser2net see it gone

step="services"
"$ctl" --tcp "127.0.0.1:$tcp_port" --json services >"$work/services.json" 2>"$work/ctl.err" \
    || fail "tq5mdctl --tcp services failed: $(cat "$work/ctl.err")"
python3 - "$work/services.json" <<'PY' || fail "unexpected services: $(cat "$work/services.json")"
import json, sys
services = json.load(open(sys.argv[1], encoding="utf-8"))
# The panel's order: case-insensitive, an accented letter with its base letter.
assert services == [
    {"sid": 4100, "label": "=cmd|calc"},
    {"sid": 4098, "label": "alpha beats"},
    {"sid": 4099, "label": "\u00d6sterreich 1"},
    {"sid": 4097, "label": "Zeta Radio"},
], services
PY
[ "$(shown "$frames")" = '*0,6\r' ] || fail "the module received '$(shown "$frames")', expected '*0,6\r'"

step="info"
"$ctl" --tcp "127.0.0.1:$tcp_port" --csv info >"$work/info.csv" 2>"$work/ctl.err" \
    || fail "tq5mdctl --tcp info failed: $(cat "$work/ctl.err")"
head -n 1 "$work/info.csv" | grep -qx 'tuner,firmware_version,mode,mode_name,signal_level,frequency_khz' \
    || fail "unexpected info: $(cat "$work/info.csv")"
[ "$(wc -l < "$work/info.csv")" -eq 4 ] || fail "expected the module and two tuners: $(cat "$work/info.csv")"
echo "e2e: tq5mdctl over ser2net passed"
