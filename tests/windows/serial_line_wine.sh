#!/bin/sh
# Runs the Windows build's serial line suite under Wine against a pseudo-terminal that echoes
# what it receives: `serial_line_wine.sh BUILD_FOLDER TEST_PROGRAM [ARGUMENT...]`. The terminal is linked
# as BUILD_FOLDER/serial-line/com12 and mapped as COM12 in Wine's registry, which Wine reads
# when its server starts: the first run restarts the server of the build's prefix. COM14 is
# mapped to a folder, which Wine refuses to open with "access denied", as Windows refuses a port
# that another program holds (Wine itself lets a second handle open a port).
set -eu
build=$(realpath "$1")
program=$2
shift 2
run="$(dirname "$0")/../../scripts/wine_run"
prefix=$build/wine
folder=$build/serial-line
link=$folder/com12
mkdir -p "$folder"
rm -f "$link"

# The echoing end: holds the terminal's other side open, so the line never hangs up.
python3 - "$link" <<'PEER' &
import os, sys, tty
master, slave = os.openpty()
tty.setraw(slave)
os.symlink(os.ttyname(slave), sys.argv[1])
while True:
    data = os.read(master, 65536)
    if not data:
        break
    os.write(master, data)
PEER
peer=$!
trap 'kill $peer 2>/dev/null || true' EXIT

tries=0
until [ -L "$link" ]; do
    tries=$((tries + 1))
    [ $tries -le 100 ] || { echo "serial_line_wine: the terminal did not appear" >&2; exit 1; }
    sleep 0.05
done

held=$folder/com14
mkdir -p "$held"
mapped() { "$run" "$prefix" reg query 'HKLM\Software\Wine\Ports' /v "$1" 2>/dev/null | grep -qF "$2"; }
if ! mapped COM12 "$link" || ! mapped COM14 "$held"; then
    "$run" "$prefix" reg add 'HKLM\Software\Wine\Ports' /v COM12 /t REG_SZ /d "$link" /f >/dev/null
    "$run" "$prefix" reg add 'HKLM\Software\Wine\Ports' /v COM14 /t REG_SZ /d "$held" /f >/dev/null
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    WINEPREFIX=$prefix wineserver -w
fi
"$run" "$prefix" "$program" "$@"
