# Sourced by the scripts that run the Windows build under Wine (the end-to-end test, the
# benchmark): the Wine prefix of the Windows build folder (the one its tests run in, see
# scripts/wine-run), COM ports mapped to paths (the links of pseudo-terminals), one Wine server
# for the whole session.
#   wine_prefix WIN_BUILD             exports WINEPREFIX and Wine's quiet settings; makes the prefix
#   wine_map_ports COMn=PATH ...      maps the ports and (re)starts the server, which reads them
#   wine_start_session                starts a server that stays, without the machine's serial ports
#   wine_forget_host_ports            takes the machine's serial ports out of the running session
#   wine_stop                         ends the server and every program of the prefix
#   windows_path PATH                 a Linux path as the Windows program sees it (Z: is /)

wine_prefix() {
    export WINEPREFIX=$1/wine WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
    # A first run makes the prefix (several seconds); later runs reuse it.
    [ -f "$WINEPREFIX/system.reg" ] && return 0
    # Its session stays until wine_stop, with the com ports wine_forget_host_ports leaves.
    mkdir -p "$WINEPREFIX"
    wineserver -p >/dev/null 2>&1
    wineboot -i >/dev/null 2>&1 && wine_forget_host_ports
}

wine_map_ports() {
    wine_stop
    local mapping
    for mapping in "$@"; do
        wine reg add 'HKLM\Software\Wine\Ports' /v "${mapping%%=*}" /d "${mapping#*=}" /f >/dev/null 2>&1 || return 1
    done
    # Wine reads its port map when its server starts: the server that wrote it goes first.
    wineserver -w >/dev/null 2>&1
    wine_start_session
}

# Wine gives every serial device of the machine (/dev/ttyS*, ttyUSB*, ttyACM*) a com port of its
# own, anew in each session, whatever the port map says: a link dosdevices/comN (COM1, else the
# next number the map leaves free) and its line in HARDWARE\DEVICEMAP\SERIALCOMM. A program that
# opened it would talk to the machine's serial console. The session keeps what it was left with,
# so the ports go once it has started; a port that leads to a /dev/tty* (the tests' own lines are
# pseudo-terminals, /dev/pts/N) is taken out, and so is a map value that leads to one. Fails,
# naming the port, when one is still there.
wine_forget_host_ports() {
    local link port value name data mapped
    for link in "$WINEPREFIX"/dosdevices/com*; do
        [ -n "$(wine_host_device "$link")" ] || continue
        rm -f "$link"
        port=$(basename "$link" | tr a-z A-Z)
        value=$(wine reg query 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' 2>/dev/null | tr -d '\r' \
            | awk -v port="$port" 'toupper($3) == port { print $1 }')
        [ -z "$value" ] || wine reg delete 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v "$value" /f >/dev/null 2>&1
    done
    wine_host_ports_in_map | while read -r name data; do
        wine reg delete 'HKLM\Software\Wine\Ports' /v "$name" /f >/dev/null 2>&1
    done
    mapped=$(wine_host_ports_in_map)
    if [ -n "$mapped" ]; then
        echo "wine: HKLM\\Software\\Wine\\Ports still maps the machine's serial ports ($mapped); refusing to run with them" >&2
        return 1
    fi
    wine_check_ports
}

# The machine's device a path leads to when it is a /dev/tty*; nothing otherwise.
wine_host_device() {
    [ -L "$1" ] || [ -e "$1" ] || return 0
    case $(readlink -f "$1") in /dev/tty*) readlink -f "$1" ;; esac
}

# The port map's values that lead to a /dev/tty*, "NAME PATH" a line.
wine_host_ports_in_map() {
    wine reg query 'HKLM\Software\Wine\Ports' 2>/dev/null | tr -d '\r' \
        | sed -n 's/^    \([^ ]*\)    REG_[A-Z_]*SZ    \(.*\)$/\1 \2/p' | while read -r name data; do
        [ -z "$(wine_host_device "$data")" ] || echo "$name $data"
    done
}

# Fails, naming it, when a com port of the prefix leads to a /dev/tty*: what a program that
# opens COMn opens. Reads the prefix's folder only, so it costs no Wine program.
wine_check_ports() {
    local link target found=0
    for link in "$WINEPREFIX"/dosdevices/com*; do
        target=$(wine_host_device "$link")
        [ -n "$target" ] || continue
        echo "wine: $(basename "$link" | tr a-z A-Z) ($link) leads to the machine's $target; refusing to run with it" >&2
        found=1
    done
    return $found
}

# A server that stays until wine_stop, its session started (the first program starts Wine's
# services, and with them the com ports), the machine's serial ports taken out.
wine_start_session() {
    wineserver -p >/dev/null 2>&1
    wine reg query 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' >/dev/null 2>&1
    wine_forget_host_ports
}

wine_stop() { wineserver -k >/dev/null 2>&1 || true; wineserver -w >/dev/null 2>&1 || true; }

windows_path() { local p=${1//\//\\}; echo "Z:$p"; }
