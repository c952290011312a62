#!/usr/bin/env bash
# tq5mdctl.exe, the Windows build's command-line tool, under Wine against the Linux build's
# simulator mapped as COM1: its services as JSON and its backup hold the same bytes as the
# Linux build's tool gives for the same module.
# Usage: ctl_wine.sh WIN_BUILD LINUX_BUILD. Exit 0 passed, 1 failed, 77 skipped (no Wine).
set -uo pipefail

win_build=$(cd "${1:?usage: ctl_wine.sh WIN_BUILD LINUX_BUILD}" && pwd) || exit 1
build_arg=${2:?usage: ctl_wine.sh WIN_BUILD LINUX_BUILD}
for tool in wine wineserver; do
    command -v "$tool" >/dev/null 2>&1 || { echo "e2e: skipped, $tool is not installed"; exit 77; }
done
source "$(dirname "$0")/../e2e_support.sh"
[ -f "$win_build/tq5mdctl.exe" ] || fail "$win_build/tq5mdctl.exe has not been built"
ctl=$build/tq5mdctl
[ -x "$ctl" ] || fail "$ctl has not been built"

source "$(dirname "$0")/../../scripts/wine_ports"
trap 'wine_stop; cleanup' EXIT
step="Wine prefix"
wine_prefix "$win_build" || fail "could not make the Wine prefix $WINEPREFIX"
wine_map_ports "COM1=$TQ5M_HOME/devices/com1" || fail "could not map the COM ports in Wine's registry"
deadline=$((SECONDS + 100))

step="module"
printf '%s\n' '4097,Zeta Radio' '4098,alpha beats' $'4099,\xc3\x96sterreich 1' '4100,Say "Hi"' > "$work/services.txt"
"$build/tq5md-sim" --link 1 --services "$work/services.txt" >"$work/sim.out" 2>"$work/sim.err" &
pids="$pids $!"
wait_for 5 test -L "$TQ5M_HOME/devices/com1" || fail "the simulator did not link itself as com1"

# Each program in turn: one line, one program at a time.
step="services"
wine "$win_build/tq5mdctl.exe" -p 1 --json services 2>"$work/wine.err" | tr -d '\r' >"$work/win.json" \
    || fail "tq5mdctl.exe services failed: $(cat "$work/wine.err")"
"$ctl" -p 1 --json services >"$work/linux.json" 2>"$work/ctl.err" || fail "tq5mdctl services failed"
[ -s "$work/linux.json" ] && cmp -s "$work/win.json" "$work/linux.json" \
    || fail "the builds differ:"$'\n'"Windows: $(cat "$work/win.json")"$'\n'"Linux:   $(cat "$work/linux.json")"

step="backup"
wine "$win_build/tq5mdctl.exe" -p 1 backup "$(windows_path "$work/win.TQ5M")" 2>"$work/wine.err" \
    || fail "tq5mdctl.exe backup failed: $(cat "$work/wine.err")"
"$ctl" -p 1 backup "$work/linux.TQ5M" 2>"$work/ctl.err" || fail "tq5mdctl backup failed: $(cat "$work/ctl.err")"
[ -s "$work/linux.TQ5M" ] && cmp -s "$work/win.TQ5M" "$work/linux.TQ5M" \
    || fail "the backups differ:"$'\n'"$(shown "$work/win.TQ5M")"$'\n'"$(shown "$work/linux.TQ5M")"
echo "e2e: tq5mdctl.exe under Wine passed"
