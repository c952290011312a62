#!/usr/bin/env bash
# No Wine prefix of the tests gives a program the machine's own serial devices: Wine links each
# of them (/dev/ttyS*, ...) as a com port in every session it starts, and a program opening it
# would talk to the machine's serial console. Checked in fresh prefixes made the two ways the
# tests make them: scripts/wine_run (CTest's emulator), and wine_prefix with wine_map_ports
# (the end-to-end scripts) over a port map that still holds a value leading to /dev/ttyS0. A
# com port that still leads to a /dev/tty* stops scripts/wine_run before the program runs.
# Usage: host_ports_wine.sh. Exit 0 passed, 1 failed, 77 skipped (no Wine).
set -uo pipefail
for tool in wine wineserver python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "host_ports: skipped, $tool is not installed"; exit 77; }
done
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
source "$scripts/wine_ports"
work=$(mktemp -d "${TMPDIR:-/tmp}/tq5m-host-ports.XXXXXX")
peer=
stop_prefixes() {
    local prefix
    for prefix in "$work/run" "$work/scripted/wine"; do WINEPREFIX=$prefix wine_stop; done
}
trap '[ -z "$peer" ] || kill "$peer" 2>/dev/null; stop_prefixes; rm -rf "$work"' EXIT
fail() { echo "host_ports: $*" >&2; exit 1; }
# Without a display: scripts/wine_run then keeps the prefix it is given.
unset DISPLAY

# The com links of WINEPREFIX, "comN -> TARGET" a line, sorted.
links() {
    local link
    for link in "$WINEPREFIX"/dosdevices/com*; do
        [ -L "$link" ] && echo "$(basename "$link") -> $(readlink -f "$link")"
    done | sort
}
# The ports Windows programs list: the data of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, sorted.
listed_ports() {
    wine reg query 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' 2>/dev/null | tr -d '\r' \
        | awk '$2 ~ /^REG_/ { print $3 }' | sort | tr '\n' ' '
}

# ---- scripts/wine_run, a fresh prefix ------------------------------------------------------
export WINEPREFIX=$work/run
listed=$(timeout 60 "$scripts/wine_run" "$WINEPREFIX" reg query 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' | tr -d '\r' \
    | awk '$2 ~ /^REG_/ { print $3 }' | tr '\n' ' ') || fail "scripts/wine_run could not run reg in a fresh prefix"
[ -z "$listed" ] || fail "expected no com port in a fresh prefix of scripts/wine_run, the program saw '$listed'"
[ -z "$(links)" ] || fail "expected no com link in the fresh prefix of scripts/wine_run, found '$(links)'"

# What Wine does when left alone, here: a session of the same prefix started without the
# scripts. When it maps no machine device, the first check proved nothing on this machine.
wine_stop
wine reg query 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' >/dev/null 2>&1
host_links=$(links | grep ' -> /dev/tty' || true)
if [ -n "$host_links" ]; then
    echo "host_ports: Wine alone maps the machine's devices here: $(echo $host_links)"
else
    echo "host_ports: Wine maps no device of this machine by itself; only the planted map value is checked"
fi
wine_stop

# A link to the machine's device: a run that starts a session takes it away; in a session that
# is up, it stops the run before the program, named.
ln -sfn /dev/ttyS0 "$WINEPREFIX/dosdevices/com9"
timeout 60 "$scripts/wine_run" "$WINEPREFIX" cmd /c echo ran >"$work/refused.out" 2>"$work/refused.err"
status=$?
[ "$status" -eq 0 ] || fail "expected scripts/wine_run to take com9 -> /dev/ttyS0 away in a new session, got $status: $(cat "$work/refused.err")"
[ -z "$(links | grep ' -> /dev/tty')" ] || fail "expected no link to /dev/tty* after scripts/wine_run, found '$(links)'"
ln -sfn /dev/ttyS0 "$WINEPREFIX/dosdevices/com9"
timeout 60 "$scripts/wine_run" "$WINEPREFIX" cmd /c echo ran >"$work/refused.out" 2>"$work/refused.err"
status=$?
[ "$status" -ne 0 ] || fail "expected scripts/wine_run to refuse com9 -> /dev/ttyS0 in a running session, it ended with 0"
grep -q ran "$work/refused.out" && fail "expected the program not to run beside com9 -> /dev/ttyS0"
grep -qF "COM9 ($WINEPREFIX/dosdevices/com9) leads to the machine's /dev/ttyS0" "$work/refused.err" \
    || fail "expected scripts/wine_run to name COM9 and /dev/ttyS0, it said '$(cat "$work/refused.err")'"
rm -f "$WINEPREFIX/dosdevices/com9"
wine_stop

# ---- wine_prefix and wine_map_ports, a map holding the machine's device -------------------
wine_prefix "$work/scripted" || fail "could not make the Wine prefix $WINEPREFIX"
[ -z "$(links | grep ' -> /dev/tty')" ] || fail "expected no link to /dev/tty* in the prefix wine_prefix made, found '$(links)'"
wine reg add 'HKLM\Software\Wine\Ports' /v COM7 /d /dev/ttyS0 /f >/dev/null 2>&1 || fail "could not write COM7 into the port map"

# The test's own line: a pseudo-terminal, linked where a simulator would link it.
python3 - "$work/com3" <<'PEER' &
import os, sys, time
master, slave = os.openpty()
os.symlink(os.ttyname(slave), sys.argv[1])
time.sleep(300)
PEER
peer=$!
for _ in $(seq 100); do [ -L "$work/com3" ] && break; sleep 0.05; done
[ -L "$work/com3" ] || fail "the pseudo-terminal did not appear"
pty=$(readlink -f "$work/com3")

wine_map_ports "COM3=$work/com3" || fail "wine_map_ports refused the map"
[ "$(links)" = "com3 -> $pty" ] || fail "expected only com3 -> $pty, found '$(links)'"
map=$(wine reg query 'HKLM\Software\Wine\Ports' 2>/dev/null | tr -d '\r' | awk '$2 ~ /^REG_/ { print $1 "=" $3 }' | tr '\n' ' ')
[ "$map" = "COM3=$work/com3 " ] || fail "expected the port map to hold COM3=$work/com3 only, it holds '$map'"
[ "$(listed_ports)" = "COM3 " ] || fail "expected Windows programs to list COM3 only, they list '$(listed_ports)'"

echo "host_ports (Wine): passed"
