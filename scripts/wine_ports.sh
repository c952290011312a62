# Sourced by the scripts that run the Windows build under Wine (the end-to-end test, the
# benchmark): the Wine prefix of the Windows build folder (the one its tests run in, see
# scripts/wine-run), COM ports mapped to paths (the links of pseudo-terminals), one Wine server
# for the whole session.
#   wine_prefix WIN_BUILD             exports WINEPREFIX and Wine's quiet settings; makes the prefix
#   wine_map_ports COMn=PATH ...      maps the ports and (re)starts the server, which reads them
#   wine_stop                         ends the server and every program of the prefix
#   windows_path PATH                 a Linux path as the Windows program sees it (Z: is /)

wine_prefix() {
    export WINEPREFIX=$1/wine WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
    # A first run makes the prefix (several seconds); later runs reuse it.
    [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
}

wine_map_ports() {
    wine_stop
    local mapping
    for mapping in "$@"; do
        wine reg add 'HKLM\Software\Wine\Ports' /v "${mapping%%=*}" /d "${mapping#*=}" /f >/dev/null 2>&1 || return 1
    done
    # Wine reads its port map when its server starts: the server that wrote it goes first.
    wineserver -w >/dev/null 2>&1
    wineserver -p >/dev/null 2>&1
}

wine_stop() { wineserver -k >/dev/null 2>&1 || true; wineserver -w >/dev/null 2>&1 || true; }

windows_path() { local p=${1//\//\\}; echo "Z:$p"; }
