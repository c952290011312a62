#!/usr/bin/env bash
# Runs a Windows suite that creates the panel, under Wine, with the module's side of its serial
# lines beside Wine: `panel_suite_wine.sh WIN_BUILD PROGRAM [ARGUMENT...]`, with DISPLAY set
# (with_display.sh). serial_peer_relay.py makes the pseudo-terminals and relays their bytes to
# the suite over TCP (TQ_SERIAL_PEER); Wine maps COM1-COM4 to links in WIN_BUILD/panel-ports,
# which the relay points at the terminals. One Wine server for the suite: it is started with
# the port map and the display, and ended after the suite with every program of the prefix
# (run alone: RUN_SERIAL).
set -uo pipefail
win_build=$(cd "${1:?usage: panel_suite_wine.sh WIN_BUILD PROGRAM [ARGUMENT...]}" && pwd) || exit 1
program=${2:?usage: panel_suite_wine.sh WIN_BUILD PROGRAM [ARGUMENT...]}
shift 2
[ -n "${DISPLAY:-}" ] || { echo "panel_suite_wine: DISPLAY is not set (run it under with_display.sh)" >&2; exit 1; }
for tool in wine wineserver python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "panel_suite_wine: skipped, $tool is not installed"; exit 77; }
done

ports=$win_build/panel-ports
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tq5m-panel-suite.XXXXXX")
mkdir -p "$ports"
rm -f "$ports"/com*

source "$(dirname "$0")/../../scripts/wine_ports"
relay=
trap '[ -z "$relay" ] || kill "$relay" 2>/dev/null; wine_stop; rm -rf "$scratch"' EXIT

python3 "$(dirname "$0")/serial_peer_relay.py" "$ports" "$scratch/relay" &
relay=$!
for _ in $(seq 100); do [ -s "$scratch/relay" ] && break; sleep 0.05; done
[ -s "$scratch/relay" ] || { echo "panel_suite_wine: the serial peer relay did not start" >&2; exit 1; }
export TQ_SERIAL_PEER=$(cat "$scratch/relay")

wine_prefix "$win_build" || { echo "panel_suite_wine: could not make the Wine prefix $WINEPREFIX" >&2; exit 1; }
# Wine keeps HKLM in the prefix's system.reg, written when its server ends: a map found there
# whole after the server is stopped spares the suite the restart that mapping takes.
mappings=()
for n in 1 2 3 4; do mappings+=("COM$n=$ports/com$n"); done
mapped() {
    local m
    for m in "${mappings[@]}"; do
        grep -qxF "\"${m%%=*}\"=\"${m#*=}\"" "$WINEPREFIX/system.reg" || return 1
    done
}
wine_stop
# The suite's server, quiet: the server writes to the output of the program that starts it.
if mapped; then wine_start_session; else wine_map_ports "${mappings[@]}"; fi \
    || { echo "panel_suite_wine: could not map the COM ports in Wine's registry" >&2; exit 1; }
wine "$program" "$@" </dev/null
